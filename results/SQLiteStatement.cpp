#include "results/SQLiteStatement.h"

#include "results/SQLiteUnit.h"

#include <sqlite3.h>

void SQLiteStatementDeleter::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

void CheckSQLiteResult(sqlite3* db, int code) {
    const int primary = code & 0xFF;
    if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE)
        return;
    throw ESQLite3(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
}
