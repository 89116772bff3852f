#pragma once

#include "search/UserRecord.h"

#include <QList>
#include <QString>

#include <stdexcept>

class IResultStore;

// A city's name taken by something rows cannot go into; the message says what and where.
class EUnusableTable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows go in by position: only a table with the four user columns, in order, can take them.
// Throws EUnusableTable for a view, an index or another table of that name in the database
// the user knows as databaseName; a name nothing has yet is fine.
void RefuseUnusableTable(IResultStore& db, const QString& databaseName, const QString& table);

// The user table, made when missing; with indexUsernames the index that keeps looking up
// known members fast.
void MakeUserTable(IResultStore& db, const QString& table, bool indexUsernames);

// Leaves out the members the table already holds or that records listed before; how many.
qsizetype LeaveOutKnown(IResultStore& db, const QString& table, QList<TUserRecord>& records);
