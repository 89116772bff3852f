#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// A failed call of a result store; the message is the engine's own text.
class EResultStore : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where search runs file their rows and exports read them: one table per city, every value
// text. An SQLite file (TResultDatabase) or a PostgreSQL database (TPgResultStore). Table
// and column names are always quoted identifiers and values always bound parameters.
class IResultStore {
public:
    virtual ~IResultStore() = default;

    virtual bool Opened() const = 0;
    // Opens the store for writing (a missing file is created); throws EResultStore.
    virtual void Open(const QString& target) = 0;
    // Opens an existing store for reading only; throws EResultStore.
    virtual void OpenForReading(const QString& target) = 0;
    // Ends the connection if there is one.
    virtual void Close() = 0;

    // CREATE TABLE IF NOT EXISTS with the column definitions ("Name Type") in order.
    virtual void CreateTable(const QString& tableName, const QStringList& columns) = 0;
    // One row. durable: on the disk, with every row before it, when it returns.
    virtual void InsertRow(const QString& tableName, const QStringList& values,
                           bool durable = false) = 0;
    // A page's rows in one transaction: when it returns all of them are stored, durably;
    // when it throws none is. No rows: nothing sent.
    virtual void InsertPage(const QString& tableName, const QList<QStringList>& rows) = 0;
    // An index on the column, made when missing, so Contains stays fast on big tables.
    virtual void CreateIndex(const QString& tableName, const QString& column) = 0;
    // Whether some row holds the value in the column.
    virtual bool Contains(const QString& tableName, const QString& column,
                          const QString& value) = 0;

    // The names of the tables, in the order they were made.
    virtual QStringList TableNames() = 0;
    virtual QStringList ColumnNames(const QString& tableName) = 0;
    virtual qint64 RowCount(const QString& tableName) = 0;
    // The named columns of every row, one row at a time: in stored order from a file, in
    // the server's order from PostgreSQL.
    virtual void ReadRows(const QString& tableName, const QStringList& columns,
                          const std::function<void(const QStringList&)>& onRow) = 0;
};

// A PostgreSQL connection URI ("postgresql://" or "postgres://") rather than a file path.
bool IsDatabaseUri(const QString& target);
