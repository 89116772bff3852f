#pragma once

// Reads what a run stored, through a read-only connection of the test's own.

#include "results/SQLiteUnit.h"

#include <QList>
#include <QStringList>

#include <sqlite3.h>

// Every row of a table, in order, each column as text; empty when the file or the table
// cannot be read.
inline QList<QStringList> StoredRows(const QString& file, const QString& table) {
    sqlite3* db = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = (QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table)).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                    row << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                rows << row;
            }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// Runs SQL on the file through a connection of its own; true when it all ran.
inline bool RunSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Makes the city's table with a trigger that refuses every row once it holds `rows`, as a
// disk that fills up would: the insert fails with "database or disk is full".
inline bool FillsUpAfter(const QString& file, const QString& table, qsizetype rows) {
    const QByteArray name = QuoteIdentifier(table).toUtf8();
    const QByteArray sql = "CREATE TABLE " + name +
                           " (Username Text, Nick Text, URL Text, EMail Text);"
                           "CREATE TRIGGER full BEFORE INSERT ON " +
                           name + " WHEN (SELECT count(*) FROM " + name +
                           ") >= " + QByteArray::number(rows) +
                           " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
    return RunSql(file, sql.constData());
}
