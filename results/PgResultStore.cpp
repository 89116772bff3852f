#include "results/PgResultStore.h"

#include "results/PgConnection.h"

#include <algorithm>

namespace {

// Empty text stays text: a null value would go to the server as NULL, which no comparison
// with '' finds.
QStringList Texts(QStringList values) {
    for (QString& value : values)
        if (value.isNull())
            value = QLatin1String("");
    return values;
}

} // namespace

TPgResultStore::TPgResultStore() = default;

TPgResultStore::TPgResultStore(std::shared_ptr<TPgConnection> connection)
    : FConnection(std::move(connection)) {}

TPgResultStore::~TPgResultStore() = default;

void TPgResultStore::Open(const QString& uri) {
    Close();
    FConnection = std::make_shared<TPgConnection>(uri);
    if (FRecovery)
        FConnection->RideOutOutages(*FRecovery);
}

void TPgResultStore::OpenForReading(const QString& uri) {
    Open(uri);
    FConnection->SetUp(QStringLiteral("SET default_transaction_read_only = on"));
}

void TPgResultStore::RideOutOutages(TPgRecovery recovery) {
    FRecovery = recovery;
    if (FConnection)
        FConnection->RideOutOutages(std::move(recovery));
}

void TPgResultStore::Close() {
    FConnection.reset();
}

TPgConnection& TPgResultStore::Connection() const {
    if (!FConnection)
        throw EResultStore("PostgreSQL Error - 数据库未打开.");
    return *FConnection;
}

void TPgResultStore::LockTable(const QString& tableName) {
    Connection().Exec(
        QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('quillon table ' || $1))"),
        {tableName});
}

void TPgResultStore::CreateTable(const QString& tableName, const QStringList& columns) {
    if (columns.isEmpty())
        return;
    TPgConnection& c = Connection();
    QStringList definitions;
    for (const QString& column : columns) {
        // "Name Type": the name quoted, so it keeps its case as SQLite's does.
        const qsizetype blank = column.indexOf(QLatin1Char(' '));
        definitions << (blank < 0 ? c.Identifier(column)
                                  : c.Identifier(column.left(blank)) + column.mid(blank));
    }
    const QString table = c.Identifier(tableName);
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                            .arg(table, definitions.join(QStringLiteral(", ")));
    c.Retrying([&] {
        // Most calls find the table there: no lock then, so writers of one city do not wait
        // for each other's commits.
        if (!c.Exec(QStringLiteral("SELECT to_regclass($1)"), {table}).IsNull(0, 0))
            return;
        // Two sessions making the same table at once would clash in the catalog.
        c.Transaction([&] {
            LockTable(tableName);
            c.Exec(sql);
        });
    });
}

void TPgResultStore::InsertRow(const QString& tableName, const QStringList& values, bool) {
    if (values.isEmpty())
        return;
    TPgConnection& c = Connection();
    QStringList places;
    for (qsizetype i = 1; i <= values.size(); ++i)
        places << QLatin1Char('$') + QString::number(i);
    const QString sql = QStringLiteral("INSERT INTO %1 VALUES (%2)")
                            .arg(c.Identifier(tableName), places.join(QStringLiteral(", ")));
    const QStringList texts = Texts(values);
    // Riding out a lost connection, the row goes in a transaction of its own: one whose
    // commit went unanswered is asked after instead of stored again.
    if (FRecovery)
        c.Transaction([&] { c.Exec(sql, texts); });
    else
        c.Exec(sql, texts);
}

void TPgResultStore::InsertRows(const QString& tableName, const QList<QStringList>& rows) {
    TPgConnection& c = Connection();
    // Well below the protocol's 65 535 parameters per statement.
    constexpr qsizetype MaxValues = 8000;
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES ").arg(c.Identifier(tableName));
    for (qsizetype first = 0; first < rows.size();) {
        const qsizetype width = rows[first].size();
        QStringList values;
        QStringList tuples;
        qsizetype next = first;
        while (next < rows.size() && rows[next].size() == width &&
               values.size() + width <= std::max(MaxValues, width)) {
            QStringList places;
            for (const QString& value : Texts(rows[next])) {
                values << value;
                places << QLatin1Char('$') + QString::number(values.size());
            }
            tuples << QLatin1Char('(') + places.join(QStringLiteral(", ")) + QLatin1Char(')');
            ++next;
        }
        if (width > 0)
            c.Exec(insert + tuples.join(QStringLiteral(", ")), values);
        first = next;
    }
}

void TPgResultStore::InsertPage(const QString& tableName, const QList<QStringList>& rows) {
    if (rows.isEmpty())
        return;
    Connection().Transaction([&] { InsertRows(tableName, rows); });
}

void TPgResultStore::CreateIndex(const QString& tableName, const QString& column) {
    TPgConnection& c = Connection();
    const QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(c.Identifier(tableName + QLatin1Char('_') + column),
                                 c.Identifier(tableName), c.Identifier(column));
    c.Transaction([&] {
        LockTable(tableName);
        c.Exec(sql);
    });
}

bool TPgResultStore::Contains(const QString& tableName, const QString& column,
                              const QString& value) {
    TPgConnection& c = Connection();
    const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1 LIMIT 1")
                            .arg(c.Identifier(tableName), c.Identifier(column));
    bool found = false;
    c.Retrying([&] { found = c.Exec(sql, Texts({value})).RowCount() > 0; });
    return found;
}

namespace {

QStringList FirstColumn(const TPgResult& result) {
    QStringList texts;
    for (int i = 0; i < result.RowCount(); ++i)
        texts << result.Text(i, 0);
    return texts;
}

} // namespace

QStringList TPgResultStore::TableNames() {
    TPgConnection& c = Connection();
    QStringList names;
    c.Retrying([&] {
        names = FirstColumn(c.Exec(QStringLiteral(
            "SELECT relname FROM pg_class WHERE relkind IN ('r', 'p') "
            "AND relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
            "AND has_table_privilege(oid, 'SELECT') ORDER BY oid")));
    });
    return names;
}

QStringList TPgResultStore::ColumnNames(const QString& tableName) {
    TPgConnection& c = Connection();
    QStringList names;
    c.Retrying([&] {
        names = FirstColumn(
            c.Exec(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                  "WHERE table_schema = current_schema() AND table_name = $1 "
                                  "ORDER BY ordinal_position"),
                   {tableName}));
    });
    return names;
}

qint64 TPgResultStore::RowCount(const QString& tableName) {
    TPgConnection& c = Connection();
    qint64 rows = 0;
    c.Retrying([&] {
        rows = c.Exec(QStringLiteral("SELECT count(*) FROM %1").arg(c.Identifier(tableName)))
                   .Int(0, 0);
    });
    return rows;
}

void TPgResultStore::ReadRows(const QString& tableName, const QStringList& columns,
                              const std::function<void(const QStringList&)>& onRow) {
    TPgConnection& c = Connection();
    QStringList quoted;
    for (const QString& column : columns)
        quoted << c.Identifier(column);
    // The order the server keeps the rows in: no column says when a row came (several
    // workers store pages in the order they finish them), and a sort on the row's place
    // gives the same order to every export of an unchanged table.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY ctid")
                            .arg(quoted.join(QStringLiteral(", ")), c.Identifier(tableName));
    QStringList row;
    c.Stream(sql, {}, [&](const TPgResult& result) {
        row.clear();
        for (int i = 0; i < result.ColumnCount(); ++i)
            row << result.Text(0, i);
        onRow(row);
    });
}
