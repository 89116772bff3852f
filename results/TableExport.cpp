/*
 * Finds the tables that hold user records and streams their rows from the store into a writer. The
 * same column list decides which tables qualify and what is read from them. ExportTables never
 * calls Finish, so the caller has to complete the output.
 */
#include "results/TableExport.h"

#include "results/ResultStore.h"
#include "results/RowWriter.h"

#include <algorithm>

namespace {

// The order matters: ExportTables passes values[0] to values[3] on in it, as the fields of a user
// record.
const QStringList UserColumns = {QStringLiteral("Username"), QStringLiteral("Nick"),
                                 QStringLiteral("URL"), QStringLiteral("EMail")};

bool HoldsUserRecords(IResultStore& db, const QString& table) {
    const QStringList columns = db.ColumnNames(table);
    return std::all_of(UserColumns.cbegin(), UserColumns.cend(), [&columns](const QString& c) {
        return columns.contains(c, Qt::CaseInsensitive);
    });
}

} // namespace

QList<TUserTable> UserTables(IResultStore& db) {
    QList<TUserTable> tables;
    for (const QString& name : db.TableNames())
        if (HoldsUserRecords(db, name))
            tables.append({name, db.RowCount(name)});
    return tables;
}

qint64 ExportTables(IResultStore& db, const QStringList& tables, IRowWriter& writer) {
    qint64 count = 0;
    for (const QString& table : tables) {
        // Called for a table without rows too.
        writer.BeginTable(table);
        db.ReadRows(table, UserColumns, [&writer, &count](const QStringList& values) {
            writer.WriteRow({values[0], values[1], values[2], values[3]});
            ++count;
        });
    }
    return count;
}
