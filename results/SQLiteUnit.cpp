/*
 * Keeps a run's rows in a SQLite file over one connection, with CheckResult turning error codes
 * into exceptions. Both ways of opening go through OpenFile, which closes an earlier connection,
 * takes hold of the library and reads the file's header. Writes go through ExecuteSql or
 * InsertRow's kept statement, reads through a prepared statement that is stepped row by row. Open
 * may switch the file to the write-ahead log, noting its own mode in FRestoreMode and the memo.
 * Close then drops the kept statements, restores that mode, closes the handle and lets the library
 * go, in that order.
 */
#include "results/SQLiteUnit.h"

#include "results/SQLiteLibrary.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <exception>
#include <optional>

namespace {

// A null message gives the code alone, "SQLite3 Error 5"; an empty one that is not null still gets
// the dash after the code.
QString ErrorText(int code, const QString& message) {
    if (message.isNull())
        return QStringLiteral("SQLite3 Error %1").arg(code);
    return QStringLiteral("SQLite3 Error %1 - %2").arg(code).arg(message);
}

} // namespace

ESQLite3::ESQLite3(int code, const QString& message)
    : EResultStore(ErrorText(code, message).toStdString()), FCode(code) {}

// Defined here so that the header needs no sqlite3.h. db is null while no connection exists, and
// that is what Close, ExecuteSql and the inserts test.
struct TResultDatabase::Connection {
    sqlite3* db = nullptr;
};

TResultDatabase::TResultDatabase() : FConnection(std::make_unique<Connection>()) {}

// An exception leaving a destructor would end the program, so a failed close is dropped here. Call
// Close directly to learn of it.
TResultDatabase::~TResultDatabase() {
    try {
        Close();
    } catch (const ESQLite3&) {
        // Nothing left to tell on the way out.
    }
}

// Steps until the statement stops giving rows, then finalizes it; both results checked.
void TResultDatabase::StepToEnd(StatementPtr stmt) const {
    int rc;
    do {
        rc = sqlite3_step(stmt.get());
    } while (rc == SQLITE_ROW);
    // When this throws, stmt still owns the statement and finalizes it. After a good run release
    // gives it up first, so it is finalized once and the result can be checked.
    CheckResult(rc);
    CheckResult(sqlite3_finalize(stmt.release()));
}

// Callers pass SQLITE_ROW and SQLITE_DONE through here as well as SQLITE_OK, so all of these have
// to count as success.
void TResultDatabase::CheckResult(int code) const {
    CheckSQLiteResult(FConnection->db, code);
}

void TResultDatabase::OpenFile(const QString& fileName, int flags, int busyTimeoutMs) {
    // A second Open would leak the first handle: close it first.
    Close();
    AcquireSQLiteLibrary();
    // Set only once the library is held, so Close gives back exactly one hold for each one taken.
    FHoldsLibrary = true;
    const QByteArray name = fileName.toUtf8();
    // SQLite usually hands out a handle even when opening fails. It stays in db, where Close finds
    // and frees it, while FOpened remains false.
    CheckResult(sqlite3_open_v2(name.constData(), &FConnection->db, flags, nullptr));
    // Set before the first statement, so that reading the header already waits for another
    // connection's lock.
    sqlite3_busy_timeout(FConnection->db, busyTimeoutMs);
    // SQLite opens lazily: reading the header here makes a file that is not a database
    // fail at Open, not at the first statement.
    ExecuteSql("PRAGMA schema_version;");
}

namespace {

// The rollback-journal modes a file keeps between connections; anything else is read as
// the plain rollback journal.
QByteArray RollbackJournalMode(const QString& mode) {
    const QByteArray m = mode.toLatin1().toUpper();
    return m == "TRUNCATE" || m == "PERSIST" ? m : QByteArray("DELETE");
}

} // namespace

void TResultDatabase::Open(const QString& fileName) {
    // A lock let go within the time a write waits costs a run nothing, at its start too.
    OpenFile(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, BusyTimeoutMs);
    // With the write-ahead log a commit costs no sync of its own, and every row still
    // commits on its own; the mode sticks to the file, so Close gives the user's file its
    // own mode back. The memo holds that mode for as long as the file is switched, so a
    // run that crashes leaves it behind for the next one to restore.
    if (FWriteAheadLog) {
        FFileKey = QFileInfo(fileName).absoluteFilePath();
        const QString current = QString::fromLatin1(QueryText("PRAGMA journal_mode;"));
        const std::optional<QString> noted =
            FMemo ? FMemo->OwnJournalMode(FFileKey) : std::optional<QString>();
        // The memo outranks the file. After a crashed run the file says "wal" and the memo
        // "delete": own is "delete", so Close will restore it. With no note, "wal" is taken as the
        // file's own mode and nothing is restored.
        const QString own = noted.value_or(current);
        if (own.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            // Noted before the switch below, so there is no moment when a crash leaves the log on
            // without a note. An existing note is kept as it is.
            if (FMemo && !noted)
                FMemo->NoteOwnJournalMode(FFileKey, own.toLower());
            // Also set before the switch: if the next statement throws, Close still puts the old
            // mode back.
            FRestoreMode = own;
        }
        ExecuteSql("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    }
    // Reached only when every step has worked. After a failure the connection may exist while
    // Opened says false.
    FOpened = true;
}

void TResultDatabase::OpenForReading(const QString& fileName) {
    OpenFile(fileName, SQLITE_OPEN_READONLY, ShortBusyTimeoutMs);
    FOpened = true;
}

// Does nothing without a connection, so it may be called twice or after a failed Open.
void TResultDatabase::Close() {
    if (!FConnection->db)
        return;
    // The kept statements must be finalized first: sqlite3_close refuses with SQLITE_BUSY while
    // one is alive.
    FContains.reset();
    FContainsKey.clear();
    FInsert.reset();
    FInsertTable.clear();
    FInsertCount = 0;
    std::exception_ptr restoreError;
    if (FRestoreMode) {
        const QByteArray mode = RollbackJournalMode(*FRestoreMode);
        // Cleared before the attempt, so the switch is tried once per Open. If it fails, the
        // memo's note is what carries the mode to a later run.
        FRestoreMode.reset();
        // Leaving the write-ahead log needs the file to itself, and another connection may hold
        // it. The short wait keeps the end of a run from hanging for BusyTimeoutMs.
        sqlite3_busy_timeout(FConnection->db, ShortBusyTimeoutMs);
        try {
            ExecuteSql("PRAGMA journal_mode=" + mode + ';');
            // Kept when the switch failed: the next clean close tries again.
            if (FMemo)
                FMemo->ForgetOwnJournalMode(FFileKey);
        } catch (const std::exception&) {
            // The connection is closed all the same; the error is told afterwards.
            restoreError = std::current_exception();
        }
    }
    const int rc = sqlite3_close(FConnection->db);
    // The handle and the hold on the library are given up only after a successful close. Otherwise
    // both stay, the error is thrown below, and Close can be called again.
    if (rc == SQLITE_OK) {
        FConnection->db = nullptr;
        FOpened = false;
        if (FHoldsLibrary) {
            FHoldsLibrary = false;
            ReleaseSQLiteLibrary();
        }
        if (restoreError)
            std::rethrow_exception(restoreError);
        return;
    }
    CheckResult(rc);
}

// The first column of the statement's first row, as text.
QByteArray TResultDatabase::QueryText(const QByteArray& sql) const {
    sqlite3_stmt* raw = nullptr;
    CheckResult(sqlite3_prepare_v2(FConnection->db, sql.constData(),
                                   static_cast<int>(sql.size()) + 1, &raw, nullptr));
    StatementPtr stmt(raw);
    const int rc = sqlite3_step(stmt.get());
    CheckResult(rc);
    // No row and a NULL column both give an empty array, since QByteArray accepts a null pointer.
    return rc == SQLITE_ROW
               ? QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)))
               : QByteArray();
}

void TResultDatabase::ExecuteSql(const QByteArray& sql) {
    if (!FConnection->db)
        return;
    const char* text = sql.constData();
    const char* end = text + sql.size();
    while (text < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // The length counts the closing zero byte, which lets SQLite read the text in place
        // instead of copying it.
        CheckResult(sqlite3_prepare_v2(FConnection->db, text, static_cast<int>(end - text) + 1,
                                       &raw, &tail));
        StatementPtr stmt(raw);
        text = tail ? tail : end;
        if (!stmt) // only blanks or a comment were left
            continue;
        StepToEnd(std::move(stmt));
    }
}

// Doubling the inner quotes keeps the whole name one identifier: a"b becomes "a""b".
QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The table name is quoted but each column definition goes in as it stands, because it holds a
// type as well as a name. For T with "A TEXT" and "B TEXT" the text is CREATE TABLE IF NOT EXISTS
// "T" ( A TEXT, B TEXT); with a line break before each column.
QString CreateTableStatement(const QString& tableName, const QStringList& columns) {
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(tableName) +
                  QStringLiteral(" (");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        sql += QStringLiteral("\r\n ") + columns[i];
        if (i + 1 < columns.size())
            sql += QLatin1Char(',');
    }
    sql += QStringLiteral(");");
    return sql;
}

void TResultDatabase::CreateTable(const QString& tableName, const QStringList& columns) {
    if (columns.isEmpty())
        return;
    ExecuteSql(CreateTableStatement(tableName, columns).toUtf8());
}

void TResultDatabase::InsertRow(const QString& tableName, const QStringList& values, bool durable) {
    if (values.isEmpty() || !FConnection->db)
        return;
    // The number of values is part of the key because it fixes the number of placeholders: three
    // values need VALUES (?, ?, ?). If Prepare throws, FInsert stays empty and the next call
    // prepares again, whatever the other two fields say.
    if (!FInsert || tableName != FInsertTable || values.size() != FInsertCount) {
        FInsert.reset();
        QString sql = QStringLiteral("INSERT INTO ") + QuoteIdentifier(tableName) +
                      QStringLiteral(" VALUES (");
        for (qsizetype i = 0; i < values.size(); ++i)
            sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        sql += QLatin1Char(')');
        FInsert = Prepare(sql);
        FInsertTable = tableName;
        FInsertCount = values.size();
    }
    sqlite3_stmt* stmt = FInsert.get();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QByteArray value = values[i].toUtf8();
        // Parameters count from 1, list positions from 0. SQLITE_TRANSIENT makes SQLite copy the
        // bytes, which is needed because value is gone before the step. A null QString is stored
        // as empty text, not as NULL.
        CheckResult(sqlite3_bind_text(stmt, static_cast<int>(i + 1), value.constData(),
                                      static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    // Stepped to the end and reset at once: a statement left running would keep the
    // transaction open.
    const auto step = [this, stmt] {
        int rc;
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        try {
            CheckResult(rc);
        } catch (...) {
            // The failed statement is kept for the next row, so it has to be reset before the
            // error goes on; SQLite would refuse new bindings on it otherwise.
            sqlite3_reset(stmt);
            throw;
        }
        CheckResult(sqlite3_reset(stmt));
    };
    // With the rollback journal each commit already syncs in full, so durable asks for nothing
    // more.
    if (!durable || !FWriteAheadLog) {
        step();
        return;
    }
    // With a full sync this commit syncs the log, and with it every commit before it.
    ExecuteSql("PRAGMA synchronous=FULL;");
    try {
        step();
    } catch (...) {
        // The connection goes back to normal syncing after a failure too; otherwise every later
        // row would pay for a full sync.
        ExecuteSql("PRAGMA synchronous=NORMAL;");
        throw;
    }
    ExecuteSql("PRAGMA synchronous=NORMAL;");
}

void TResultDatabase::InsertPage(const QString& tableName, const QList<QStringList>& rows) {
    if (rows.isEmpty() || !FConnection->db)
        return;
    // SQLite refuses to change the sync level inside a transaction: the full sync that
    // makes the commit durable is set before it begins and taken back after it ends.
    if (FWriteAheadLog)
        ExecuteSql("PRAGMA synchronous=FULL;");
    // Uses sqlite3_exec and ignores its result because it also runs inside catch blocks, where a
    // second exception would replace the one that tells what went wrong.
    const auto normalSync = [this] {
        if (FWriteAheadLog)
            sqlite3_exec(FConnection->db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    };
    try {
        // IMMEDIATE takes the write lock now, so waiting for another writer happens here, before
        // any row has been sent.
        ExecuteSql("BEGIN IMMEDIATE;");
    } catch (...) {
        normalSync();
        throw;
    }
    try {
        for (const QStringList& row : rows)
            InsertRow(tableName, row);
        ExecuteSql("COMMIT;");
    } catch (...) {
        // A failed COMMIT can leave the transaction open, so it is rolled back as well as a failed
        // row. Only then can the sync level be changed again.
        sqlite3_exec(FConnection->db, "ROLLBACK;", nullptr, nullptr, nullptr);
        normalSync();
        throw;
    }
    normalSync();
}

// A table and an index cannot share a name in SQLite, but the comparison with 1 for tables and 0
// for the rest puts a table first in any case. With no match the list is empty and value(0) gives
// an empty string.
QString TResultDatabase::ObjectType(const QString& name) {
    StatementPtr stmt = Prepare(QStringLiteral(
        "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE "
        "AND type IN ('table', 'view', 'index') ORDER BY type = 'table' DESC LIMIT 1"));
    const QByteArray text = name.toUtf8();
    CheckResult(sqlite3_bind_text(stmt.get(), 1, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT));
    const QStringList types = FirstColumnText(std::move(stmt));
    return types.value(0);
}

// Compiles only the first statement of the text; the caller binds, steps and owns the result.
TResultDatabase::StatementPtr TResultDatabase::Prepare(const QString& sql) const {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    CheckResult(sqlite3_prepare_v2(FConnection->db, text.constData(),
                                   static_cast<int>(text.size()) + 1, &raw, nullptr));
    return StatementPtr(raw);
}

qint64 TResultDatabase::MaxRowId(const QString& tableName) {
    StatementPtr stmt =
        Prepare(QStringLiteral("SELECT max(rowid) FROM ") + QuoteIdentifier(tableName));
    const int rc = sqlite3_step(stmt.get());
    CheckResult(rc);
    // max over an empty table still gives one row, holding NULL, which sqlite3_column_int64 reads
    // as 0.
    return rc == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Row ids may have gaps, so limit counts rows, not ids: with ids 1, 2, 3, 7, 9, 10, asking after 3
// with limit 2 gives 7 and 9. A negative limit means no limit to SQLite.
QList<QStringList> TResultDatabase::RowsAfter(const QString& tableName, qint64 rowId, int limit) {
    StatementPtr stmt = Prepare(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(tableName) +
                                QStringLiteral(" WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"));
    CheckResult(sqlite3_bind_int64(stmt.get(), 1, rowId));
    CheckResult(sqlite3_bind_int(stmt.get(), 2, limit));
    QList<QStringList> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
            // NULL becomes a null QString and empty text an empty one, so the two can be told
            // apart.
            row << (text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt.get(), i))
                         : QString());
        }
        rows << row;
    }
    CheckResult(rc);
    return rows;
}

// The index is named after table and column, such as "T_URL" for URL in T. IF NOT EXISTS looks at
// that name alone, so an index of this name is kept whatever it covers.
void TResultDatabase::CreateIndex(const QString& tableName, const QString& column) {
    ExecuteSql((QStringLiteral("CREATE INDEX IF NOT EXISTS ") +
                QuoteIdentifier(tableName + QLatin1Char('_') + column) + QStringLiteral(" ON ") +
                QuoteIdentifier(tableName) + QLatin1Char('(') + QuoteIdentifier(column) +
                QStringLiteral(");"))
                   .toUtf8());
}

bool TResultDatabase::Contains(const QString& tableName, const QString& column,
                               const QString& value) {
    // Both names are quoted before they are joined, so a dot inside one cannot make two different
    // pairs look alike.
    const QString key = QuoteIdentifier(tableName) + QLatin1Char('.') + QuoteIdentifier(column);
    if (!FContains || key != FContainsKey) {
        FContains.reset();
        FContains = Prepare(QStringLiteral("SELECT 1 FROM ") + QuoteIdentifier(tableName) +
                            QStringLiteral(" WHERE ") + QuoteIdentifier(column) +
                            QStringLiteral(" = ?1 LIMIT 1"));
        FContainsKey = key;
    }
    sqlite3_stmt* stmt = FContains.get();
    sqlite3_reset(stmt);
    const QByteArray text = value.toUtf8();
    CheckResult(sqlite3_bind_text(stmt, 1, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT));
    const int rc = sqlite3_step(stmt);
    // Reset before the result is checked: a statement stopped on a row would hold its read lock,
    // and with it the transaction, until the next call.
    sqlite3_reset(stmt);
    CheckResult(rc);
    return rc == SQLITE_ROW;
}

// The first column of every row the statement gives, as text.
QStringList TResultDatabase::FirstColumnText(StatementPtr stmt) const {
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        values << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)),
            sqlite3_column_bytes(stmt.get(), 0));
    CheckResult(rc);
    return values;
}

QStringList TResultDatabase::TableNames() {
    // "_" stands for any one character in LIKE, hence the escape: without it a user's table named
    // "sqliteX" would be left out too.
    StatementPtr stmt = Prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY rowid"));
    return FirstColumnText(std::move(stmt));
}

QStringList TResultDatabase::ColumnNames(const QString& tableName) {
    StatementPtr stmt = Prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    const QByteArray name = tableName.toUtf8();
    CheckResult(sqlite3_bind_text(stmt.get(), 1, name.constData(), static_cast<int>(name.size()),
                                  SQLITE_TRANSIENT));
    return FirstColumnText(std::move(stmt));
}

qint64 TResultDatabase::RowCount(const QString& tableName) {
    StatementPtr stmt =
        Prepare(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(tableName));
    const int rc = sqlite3_step(stmt.get());
    CheckResult(rc);
    return rc == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// The statement stays open while onRow runs, so onRow must not close this database. If it throws,
// stmt finalizes the statement and the reading stops there.
void TResultDatabase::ReadRows(const QString& tableName, const QStringList& columns,
                               const std::function<void(const QStringList&)>& onRow) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QuoteIdentifier(column);
    StatementPtr stmt = Prepare(QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                QStringLiteral(" FROM ") + QuoteIdentifier(tableName) +
                                QStringLiteral(" ORDER BY rowid"));
    const int count = sqlite3_column_count(stmt.get());
    QStringList row;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // One list is refilled for each row; onRow has to copy what it wants to keep.
        row.clear();
        for (int i = 0; i < count; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
            row << (text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt.get(), i))
                         : QString());
        }
        onRow(row);
    }
    CheckResult(rc);
}
