#pragma once

#include "results/PgConnection.h"
#include "results/ResultStore.h"

#include <memory>
#include <optional>

// The result store in a PostgreSQL database (a libpq URI): the same table per city and text
// columns as the SQLite file. Tables are made under a lock of their own name, so workers on
// several machines can make the same city's table at once. Rows come back in the order the
// server keeps them, which need not be the order they were stored in.
class TPgResultStore final : public IResultStore {
public:
    TPgResultStore();
    // Works on a connection shared with a sweep ledger, so a page's rows and its done mark
    // go in one transaction.
    explicit TPgResultStore(std::shared_ptr<TPgConnection> connection);
    ~TPgResultStore() override;

    // Each IResultStore call but ReadRows (which hands rows on as they come) waits out a server
    // that went away (see TPgConnection::RideOutOutages), on this connection and the next ones.
    void RideOutOutages(TPgRecovery recovery);

    bool Opened() const override { return static_cast<bool>(FConnection); }
    void Open(const QString& uri) override;
    void OpenForReading(const QString& uri) override;
    void Close() override;
    void CreateTable(const QString& tableName, const QStringList& columns) override;
    // Each row commits on its own unless a transaction is under way; a commit is durable.
    void InsertRow(const QString& tableName, const QStringList& values,
                   bool durable = false) override;
    void InsertPage(const QString& tableName, const QList<QStringList>& rows) override;
    void CreateIndex(const QString& tableName, const QString& column) override;
    bool Contains(const QString& tableName, const QString& column, const QString& value) override;
    // The tables of the current schema this role may read, in the order they were made.
    QStringList TableNames() override;
    QStringList ColumnNames(const QString& tableName) override;
    qint64 RowCount(const QString& tableName) override;
    void ReadRows(const QString& tableName, const QStringList& columns,
                  const std::function<void(const QStringList&)>& onRow) override;

    // Holds the table's lock to the end of the transaction under way: the writers of one
    // table take turns, so a row looked for with Contains cannot be stored by another
    // writer before this transaction ends.
    void LockTable(const QString& tableName);
    // Rows of the same width in one statement: a page costs the server one parse and one
    // round trip instead of one per row.
    void InsertRows(const QString& tableName, const QList<QStringList>& rows);

private:
    TPgConnection& Connection() const;
    std::shared_ptr<TPgConnection> FConnection;
    std::optional<TPgRecovery> FRecovery;
};
