#pragma once

#include "results/PgUri.h"
#include "results/ResultStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

// A failed PostgreSQL call: "PostgreSQL Error <SQLSTATE> - <message>", or the connection's
// message when the server gave no state. Lost: the link to the server is gone (the server
// went down or restarted, or the network), so the call may succeed once connected again.
class EPostgres : public EResultStore {
public:
    EPostgres(const QString& state, const QString& message, bool lost = false);
    const QString& State() const { return FState; }
    const QString& Message() const { return FMessage; }
    bool Lost() const { return FLost; }

private:
    QString FState;
    QString FMessage;
    bool FLost;
};

// How a connection waits out a server that went away.
struct TPgRecovery {
    // "数据库连接中断, N 秒后重连", a second at a time.
    std::function<void(const QString&)> Status;
    // True once the program is asked to stop: the wait ends within a second.
    std::function<bool()> Stopping;
    int LimitSeconds = 600; // the longest time without a connection before giving up
};

// The wait before the reconnect after `failures` failed ones: 1, 2, 4 ... 30 seconds.
int ReconnectDelay(int failures);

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
// NULL); names go through Identifier. Notices are not printed. No message it throws holds
// the password.
class TPgConnection {
public:
    // Connects with a libpq URI; throws EPostgres naming the URI without its password.
    explicit TPgConnection(const QString& uri);
    ~TPgConnection();
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    // Runs the statement now and again after every reconnect (a session setting).
    void SetUp(const QString& sql);
    // From now on Retrying and Transaction wait out a lost connection: they reconnect after
    // 1, 2, 4 ... 30 s for up to the recovery's limit, telling the wait, and run the work
    // again. A transaction whose COMMIT went unanswered is asked after (txid_status), so
    // it is never run twice.
    void RideOutOutages(TPgRecovery recovery);
    // Runs the work, and once more after each reconnect when the connection was lost on the
    // way (with RideOutOutages; inside a transaction the transaction's owner does that).
    // The work must be safe to run again.
    void Retrying(const std::function<void()>& work);

    // Runs one statement with $1, $2 ... bound to the values; throws EPostgres.
    TPgResult Exec(const QString& sql, const QStringList& values = {});
    // Runs a query and hands its rows over one at a time (each result holds one row), so a
    // large table never sits in memory.
    void Stream(const QString& sql, const QStringList& values,
                const std::function<void(const TPgResult&)>& onRow);
    // The name as a quoted identifier.
    QString Identifier(const QString& name) const;
    // Runs the work in one transaction, rolled back when it throws; inside a transaction
    // already under way the work simply joins it. With RideOutOutages the whole transaction
    // is run again after a lost connection, and stored once.
    void Transaction(const std::function<void()>& work);
    bool InTransaction() const;

private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    struct TPendingCommit {
        QString Txid;
        int Backend = 0;
    };
    [[noreturn]] void Fail(const pg_result* result) const;
    EPostgres Error(const QString& state, const QString& message, bool lost) const;
    void OneTransaction(const std::function<void()>& work, std::optional<TPendingCommit>* pending);
    bool Committed(const TPendingCommit& pending);
    void Reconnect();
    bool Stopping() const;
    void Status(const QString& text) const;
    bool Sleep(int milliseconds) const;

    TPgUri FUri;
    QStringList FSetUp;
    std::optional<TPgRecovery> FRecovery;
    std::unique_ptr<pg_conn, Finish> FConnection;
};
