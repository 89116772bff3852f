#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IRowWriter;
class IResultStore;

// A table of user records and how many rows it holds.
struct TUserTable {
    QString Name;
    qint64 Rows = 0;
};

// The tables that hold user records (Username, Nick, URL and EMail columns), in the order
// they were made.
QList<TUserTable> UserTables(IResultStore& db);

// Every row of the tables, table after table, each in stored order, into the writer; the
// rows are read one at a time, never all at once. Returns how many rows went in.
qint64 ExportTables(IResultStore& db, const QStringList& tables, IRowWriter& writer);
