#include "search/UserTables.h"

#include "refdata/PublicUnit.h"
#include "results/SQLiteUnit.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

const QString UsernameColumn = QStringLiteral("Username");
const QStringList UserColumns = {UsernameColumn, QStringLiteral("Nick"), QStringLiteral("URL"),
                                 QStringLiteral("EMail")};

} // namespace

void RefuseUnusableTable(IResultStore& db, const QString& databaseName, const QString& table) {
    auto* file = dynamic_cast<TResultDatabase*>(&db);
    const QString type = file ? file->ObjectType(table) : QString();
    if (type == QStringLiteral("view") || type == QStringLiteral("index"))
        throw EUnusableTable(
            QStringLiteral("数据库 \"%1\" 中已有名为 \"%2\" 的%3, 不是可以写入的表. 请删除"
                           "或改名它, 或换一个数据库文件.")
                .arg(databaseName, table,
                     type == QStringLiteral("view") ? QStringLiteral("视图")
                                                    : QStringLiteral("索引"))
                .toStdString());
    const QStringList columns = db.ColumnNames(table);
    const bool userTable = columns.size() == UserColumns.size() &&
                           std::equal(columns.begin(), columns.end(), UserColumns.begin(),
                                      [](const QString& a, const QString& b) {
                                          return a.compare(b, Qt::CaseInsensitive) == 0;
                                      });
    if (columns.isEmpty() || userTable)
        return;
    throw EUnusableTable(
        QStringLiteral("数据库 \"%1\" 中的表 \"%2\" 的列是 (%3), 不是 (Username, Nick, URL, "
                       "EMail), 不能写入. 请删除或改名这个表, 或换一个数据库文件.")
            .arg(databaseName, table, columns.join(QStringLiteral(", ")))
            .toStdString());
}

void MakeUserTable(IResultStore& db, const QString& table, bool indexUsernames) {
    CreateUserTable(db, table);
    if (indexUsernames)
        db.CreateIndex(table, UsernameColumn);
}

qsizetype LeaveOutKnown(IResultStore& db, const QString& table, QList<TUserRecord>& records) {
    QSet<QString> seen;
    const qsizetype before = records.size();
    records.removeIf([&](const TUserRecord& record) {
        if (seen.contains(record.Username) || db.Contains(table, UsernameColumn, record.Username))
            return true;
        seen.insert(record.Username);
        return false;
    });
    return before - records.size();
}
