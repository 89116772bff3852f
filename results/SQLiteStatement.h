#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement, finalized when it goes.
struct SQLiteStatementDeleter {
    void operator()(sqlite3_stmt* stmt) const;
};
using SQLiteStatementPtr = std::unique_ptr<sqlite3_stmt, SQLiteStatementDeleter>;

// Throws ESQLite3 with the connection's message unless code is OK, ROW or DONE.
void CheckSQLiteResult(sqlite3* db, int code);
