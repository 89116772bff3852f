#pragma once

#include "results/JournalModeMemo.h"
#include "results/ResultStore.h"
#include "results/SQLiteStatement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A failed SQLite call: "SQLite3 Error %d - %s" (code, message).
class ESQLite3 : public EResultStore {
public:
    ESQLite3(int code, const QString& message);
    int Code() const { return FCode; }

private:
    int FCode;
};

// The result database: one connection, opened when a run starts and closed when it ends.
// Table names are always quoted identifiers and values always bound parameters.
class TResultDatabase final : public IResultStore {
public:
    TResultDatabase();
    ~TResultDatabase() override;
    TResultDatabase(const TResultDatabase&) = delete;
    TResultDatabase& operator=(const TResultDatabase&) = delete;

    bool Opened() const override { return FOpened; }

    // Journal in write-ahead-log mode with normal syncing (the default); off: SQLite's
    // rollback journal with a full sync at every commit. Takes effect at the next Open.
    void SetWriteAheadLog(bool on) { FWriteAheadLog = on; }
    // Where Open notes the file's own mode before switching it to the write-ahead log, and
    // where it looks first: a mode noted by a run that crashed is the file's own, not the
    // log that run left behind. None: the mode the file has at Open is taken for its own.
    void SetJournalModeMemo(IJournalModeMemo* memo) { FMemo = memo; }

    // How long a statement waits for another connection's lock before it fails.
    static constexpr int BusyTimeoutMs = 5000;
    // Reading for an export and Close at a run's end wait no longer than this.
    static constexpr int ShortBusyTimeoutMs = 250;

    // Opens (creating when missing) the file; throws ESQLite3 on failure.
    void Open(const QString& fileName) override;
    // Opens an existing file for reading only, its journal left as it is; throws ESQLite3
    // when it is missing or not a database.
    void OpenForReading(const QString& fileName) override;
    // Closes the connection if one exists (also after a failed Open). A file that was not
    // in write-ahead-log mode before Open (or before a crashed run, as the memo says) is
    // switched back to its own journal mode first, and the memo forgets it.
    void Close() override;
    // CREATE TABLE IF NOT EXISTS with the column definitions in order; none: nothing sent.
    void CreateTable(const QString& tableName, const QStringList& columns) override;
    // One row, its own implicit transaction; no values: nothing sent. durable: this row
    // and every one committed before it are on the disk when it returns (the write-ahead
    // log otherwise syncs only at checkpoints). The statement is prepared once and kept
    // while rows of the same width go to the same table.
    void InsertRow(const QString& tableName, const QStringList& values,
                   bool durable = false) override;
    // BEGIN IMMEDIATE, the rows, COMMIT with a full sync; rolled back when a row fails.
    void InsertPage(const QString& tableName, const QList<QStringList>& rows) override;
    // What the name is in the file: "table", "view" or "index" (names are compared as SQLite
    // does, ASCII case ignored); empty when nothing has it.
    QString ObjectType(const QString& name);
    // The table's highest row id; 0 when it is empty.
    qint64 MaxRowId(const QString& tableName);
    // Up to `limit` rows after the row id, in row id order, every column as text.
    QList<QStringList> RowsAfter(const QString& tableName, qint64 rowId, int limit);
    // An index on the column, made when missing, so Contains stays fast on big tables.
    void CreateIndex(const QString& tableName, const QString& column) override;
    // Whether some row holds the value in the column.
    bool Contains(const QString& tableName, const QString& column, const QString& value) override;
    // The names of the tables, in the order they were made; SQLite's own left out.
    QStringList TableNames() override;
    QStringList ColumnNames(const QString& tableName) override;
    qint64 RowCount(const QString& tableName) override;
    // The named columns of every row, in row id order, one row at a time.
    void ReadRows(const QString& tableName, const QStringList& columns,
                  const std::function<void(const QStringList&)>& onRow) override;
    // Runs every statement of the UTF-8 text; without a connection does nothing.
    void ExecuteSql(const QByteArray& sql);

private:
    using StatementPtr = SQLiteStatementPtr;

    void CheckResult(int code) const;
    void StepToEnd(StatementPtr stmt) const;
    QByteArray QueryText(const QByteArray& sql) const;
    QStringList FirstColumnText(StatementPtr stmt) const;

    StatementPtr Prepare(const QString& sql) const;
    void OpenFile(const QString& fileName, int flags, int busyTimeoutMs);

    struct Connection;
    std::unique_ptr<Connection> FConnection;
    bool FHoldsLibrary = false;
    // Contains asks the same question for every member of a page.
    QString FContainsKey;
    StatementPtr FContains;
    // InsertRow's statement, prepared once for its table and number of values.
    QString FInsertTable;
    qsizetype FInsertCount = 0;
    StatementPtr FInsert;
    bool FOpened = false;
    bool FWriteAheadLog = true;
    IJournalModeMemo* FMemo = nullptr;
    QString FFileKey; // the open file's absolute path, as the memo knows it
    // Open switched the file to the write-ahead log: its own mode, restored at Close.
    std::optional<QString> FRestoreMode;
};

// The identifier in double quotes with inner double quotes doubled.
QString QuoteIdentifier(const QString& name);

// The statement text CreateTable sends.
QString CreateTableStatement(const QString& tableName, const QStringList& columns);
