#pragma once

#include "results/ResultStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;

// A failed PostgreSQL call: "PostgreSQL Error <SQLSTATE> - <message>", or the connection's
// message when the server gave no state.
class EPostgres : public EResultStore {
public:
    EPostgres(const QString& state, const QString& message);
    const QString& State() const { return FState; }

private:
    QString FState;
};

// The URI with its password (in the user part or a password parameter) shown as "***", for
// every message that names it.
QString MaskedUri(const QString& uri);

// What one statement gave; every value as text.
class TPgResult {
public:
    int RowCount() const;
    int ColumnCount() const;
    QString Text(int row, int column) const;
    bool IsNull(int row, int column) const;
    qint64 Int(int row, int column) const;
    // The rows an INSERT, UPDATE or DELETE touched.
    qint64 Affected() const;

private:
    friend class TPgConnection;
    struct Clear {
        void operator()(pg_result* result) const;
    };
    explicit TPgResult(pg_result* result) : FResult(result) {}
    std::unique_ptr<pg_result, Clear> FResult;
};

// One libpq connection. Values always go as bound text parameters (a null QString is SQL
// NULL); names go through Identifier. Notices are not printed.
class TPgConnection {
public:
    // Connects with a libpq URI; throws EPostgres naming the URI without its password.
    explicit TPgConnection(const QString& uri);
    ~TPgConnection();
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    // Runs one statement with $1, $2 ... bound to the values; throws EPostgres.
    TPgResult Exec(const QString& sql, const QStringList& values = {});
    // Runs a query and hands its rows over one at a time (each result holds one row), so a
    // large table never sits in memory.
    void Stream(const QString& sql, const QStringList& values,
                const std::function<void(const TPgResult&)>& onRow);
    // The name as a quoted identifier.
    QString Identifier(const QString& name) const;
    // Runs the work in one transaction, rolled back when it throws; inside a transaction
    // already under way the work simply joins it.
    void Transaction(const std::function<void()>& work);
    bool InTransaction() const;

private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    [[noreturn]] void Fail(const pg_result* result) const;
    std::unique_ptr<pg_conn, Finish> FConnection;
};
