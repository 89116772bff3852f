/*
 * Wraps one libpq session so that a statement either gives a result or throws EPostgres with its
 * SQLSTATE and a flag for a lost link. Exec and Stream send single statements; Retrying and
 * Transaction are built over them and use that flag to choose between passing the error on and
 * reconnecting. After a loss, control runs through timed waits, Reconnect, the replay of the SetUp
 * statements and then the work again, where Transaction first finds out what became of an
 * unanswered COMMIT. Recovery stays off until RideOutOutages supplies its settings.
 */
#include "results/PgConnection.h"

#include <libpq-fe.h>

#include <QThread>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace {

QString ErrorText(const QString& state, const QString& message) {
    if (state.isEmpty())
        return QStringLiteral("PostgreSQL Error - %1").arg(message);
    return QStringLiteral("PostgreSQL Error %1 - %2").arg(state, message);
}

// Takes null because libpq returns null for an error field the server did not send; trimming drops
// the line break that ends libpq's messages.
QString Trimmed(const char* text) {
    return QString::fromUtf8(text ? text : "").trimmed();
}

// Installed in place of libpq's default processor, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

// States that say the session is gone: a connection fault, or the server shutting down,
// crashing or still starting.
bool LostState(const QString& state) {
    return state.startsWith(QStringLiteral("08")) || state == QStringLiteral("57P01") ||
           state == QStringLiteral("57P02") || state == QStringLiteral("57P03");
}

const int ConnectSeconds = 10;

} // namespace

EPostgres::EPostgres(const QString& state, const QString& message, bool lost)
    : EResultStore(ErrorText(state, message).toStdString()), FState(state), FMessage(message),
      FLost(lost) {}

int ReconnectDelay(int failures) {
    // Failures 0 to 4 give 1, 2, 4, 8 and 16 seconds; from 5 on the wait stays at 30, which also
    // keeps the shift small.
    return failures >= 5 ? 30 : 1 << std::max(0, failures);
}

void TPgResult::Clear::operator()(pg_result* result) const {
    PQclear(result);
}

int TPgResult::RowCount() const {
    return PQntuples(FResult.get());
}

int TPgResult::ColumnCount() const {
    return PQnfields(FResult.get());
}

QString TPgResult::Text(int row, int column) const {
    // PQgetvalue gives an empty string for NULL too, so NULL is tested first and returned as a
    // null QString, distinct from an empty one.
    if (PQgetisnull(FResult.get(), row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(FResult.get(), row, column),
                             PQgetlength(FResult.get(), row, column));
}

bool TPgResult::IsNull(int row, int column) const {
    return PQgetisnull(FResult.get(), row, column) != 0;
}

qint64 TPgResult::Int(int row, int column) const {
    // NULL or text that is not a whole number comes out as 0; callers who must tell them apart ask
    // IsNull.
    return QByteArray(PQgetvalue(FResult.get(), row, column)).toLongLong();
}

qint64 TPgResult::Affected() const {
    // For statements that report no row count libpq gives an empty string, which becomes 0.
    return QByteArray(PQcmdTuples(FResult.get())).toLongLong();
}

void TPgConnection::Finish::operator()(pg_conn* connection) const {
    PQfinish(connection);
}

TPgConnection::TPgConnection(const QString& uri) : FUri(uri) {
    const QString shown = FUri.Masked();
    if (!FUri.Parsed())
        throw EPostgres({}, QStringLiteral("无法连接数据库 %1: %2").arg(shown, FUri.ParseError()));
    if (FUri.Ambiguous())
        throw EPostgres({}, QStringLiteral("无法连接数据库 ") + shown +
                                QStringLiteral(": 连接地址的用户名或密码中的 @ 和 / 须写成 %40 "
                                               "和 %2F."));
    const QByteArray target = uri.toUtf8();
    const QByteArray timeout = QByteArray::number(ConnectSeconds);
    // The URI's own settings win over the defaults before it; the encoding after it is ours.
    const char* const keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                                nullptr};
    const char* const values[] = {timeout.constData(), "quillon", target.constData(), "UTF8",
                                  nullptr};
    // The last argument lets libpq expand "dbname" as a connection URI; with 0 the whole address
    // would be taken for a database name.
    FConnection.reset(PQconnectdbParams(keys, values, 1));
    if (!FConnection)
        throw EPostgres({}, QStringLiteral("无法连接数据库 %1: 内存不足.").arg(shown));
    // The failed connection is already owned by FConnection, so it is still readable for the
    // message here and is released when the constructor throws.
    if (PQstatus(FConnection.get()) != CONNECTION_OK) {
        QString why = FUri.Scrubbed(Trimmed(PQerrorMessage(FConnection.get())));
        if (why.isEmpty())
            why = QStringLiteral("连接失败, libpq 没有给出原因.");
        throw EPostgres({}, QStringLiteral("无法连接数据库 %1: %2").arg(shown, why), true);
    }
    PQsetNoticeProcessor(FConnection.get(), IgnoreNotice, nullptr);
}

TPgConnection::~TPgConnection() = default;

// Builds the exception without throwing it. An empty message falls back to the connection's own
// text and then to a fixed sentence. Both server texts pass through Scrubbed, and a connection in
// the bad state marks the error as lost even when there is no SQLSTATE.
EPostgres TPgConnection::Error(const QString& state, const QString& message, bool lost) const {
    QString text = FUri.Scrubbed(message);
    if (text.isEmpty())
        text = FUri.Scrubbed(Trimmed(PQerrorMessage(FConnection.get())));
    if (text.isEmpty())
        text = PQstatus(FConnection.get()) == CONNECTION_BAD
                   ? QStringLiteral("与数据库服务器的连接已断开.")
                   : QStringLiteral("数据库没有给出错误说明.");
    return EPostgres(state, text,
                     lost || LostState(state) || PQstatus(FConnection.get()) == CONNECTION_BAD);
}

// A null result means libpq could not produce one, so the reason is read from the connection.
// Otherwise the primary message is preferred to the full text, which also carries severity and
// detail lines.
void TPgConnection::Fail(const pg_result* result) const {
    if (!result)
        throw Error({}, Trimmed(PQerrorMessage(FConnection.get())), false);
    QString message = Trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (message.isEmpty())
        message = Trimmed(PQresultErrorMessage(result));
    throw Error(Trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE)), message, false);
}

namespace {

// The values as libpq wants them: UTF-8 texts that live as long as the call, null for NULL.
struct TParameters {
    explicit TParameters(const QStringList& values) {
        texts.reserve(values.size());
        for (const QString& value : values)
            texts.push_back(value.toUtf8());
        // Pointers are taken only once all texts are in place. A null QString becomes SQL NULL,
        // while an empty one is sent as an empty string.
        for (qsizetype i = 0; i < values.size(); ++i)
            pointers.push_back(values[i].isNull() ? nullptr : texts[i].constData());
    }
    int Count() const { return static_cast<int>(pointers.size()); }
    const char* const* Values() const { return pointers.data(); }

    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
};

} // namespace

TPgResult TPgConnection::Exec(const QString& sql, const QStringList& values) {
    const QByteArray text = sql.toUtf8();
    const TParameters parameters(values);
    // The null type array leaves parameter types to the server, and the final 0 asks for text
    // results, which Text and Int rely on.
    TPgResult result(PQexecParams(FConnection.get(), text.constData(), parameters.Count(), nullptr,
                                  parameters.Values(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.FResult.get());
    if (!result.FResult || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK))
        Fail(result.FResult.get());
    return result;
}

void TPgConnection::Stream(const QString& sql, const QStringList& values,
                           const std::function<void(const TPgResult&)>& onRow) {
    const QByteArray text = sql.toUtf8();
    const TParameters parameters(values);
    pg_conn* connection = FConnection.get();
    if (!PQsendQueryParams(connection, text.constData(), parameters.Count(), nullptr,
                           parameters.Values(), nullptr, nullptr, 0))
        Fail(nullptr);
    // Must come directly after the send and before the first PQgetResult; later libpq refuses it
    // and would collect the whole table.
    PQsetSingleRowMode(connection);
    std::exception_ptr stopped;
    std::optional<EPostgres> failed;
    // Every result is fetched, also after an error or a reader that gave up, so the
    // connection is ready for the next statement.
    while (PGresult* raw = PQgetResult(connection)) {
        TPgResult result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (stopped || failed)
                continue;
            try {
                onRow(result);
            } catch (...) {
                // An exception must not leave the loop while results are outstanding, so it is
                // held back. The cancel request keeps the server from sending the rest; rows
                // already on the way are read and dropped.
                stopped = std::current_exception();
                if (PGcancel* cancel = PQgetCancel(connection)) {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }
            }
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
            // Fail is used to build the error, which is kept until the loop has drained the
            // connection. The zero-row result that ends a good stream matches neither branch.
            try {
                Fail(raw);
            } catch (const EPostgres& e) {
                failed = e;
            }
        }
    }
    // The reader's exception goes first, because the cancel it caused usually leaves a server
    // error in failed as well.
    if (stopped)
        std::rethrow_exception(stopped);
    if (failed)
        throw *failed;
}

QString TPgConnection::Identifier(const QString& name) const {
    const QByteArray text = name.toUtf8();
    char* quoted =
        PQescapeIdentifier(FConnection.get(), text.constData(), static_cast<size_t>(text.size()));
    if (!quoted)
        Fail(nullptr);
    const QString result = QString::fromUtf8(quoted);
    // The quoted text is libpq's own allocation and must go back through PQfreemem once copied.
    PQfreemem(quoted);
    return result;
}

bool TPgConnection::InTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(FConnection.get());
    // A transaction in the error state still counts, as it needs a ROLLBACK. A broken connection
    // reports an unknown state and gives false.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void TPgConnection::SetUp(const QString& sql) {
    // Runs first, so a statement that fails is not remembered for replay.
    Exec(sql);
    FSetUp << sql;
}

void TPgConnection::RideOutOutages(TPgRecovery recovery) {
    FRecovery = std::move(recovery);
}

bool TPgConnection::Stopping() const {
    return FRecovery && FRecovery->Stopping && FRecovery->Stopping();
}

void TPgConnection::Status(const QString& text) const {
    if (FRecovery && FRecovery->Status)
        FRecovery->Status(text);
}

// False when asked to stop before the time was up.
bool TPgConnection::Sleep(int milliseconds) const {
    // Sleeps in slices so a stop request is noticed within about 100 ms: 250 becomes 100, 100 and
    // 50.
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (Stopping())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(100, milliseconds - waited)));
    }
    return !Stopping();
}

void TPgConnection::Retrying(const std::function<void()>& work) {
    // Inside a transaction a reconnect would lose the statements already run, so the error goes up
    // to the owner, which repeats the whole transaction.
    if (!FRecovery || InTransaction()) {
        work();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                start)
            .count();
    };
    int failures = 0;
    for (;;) {
        std::optional<EPostgres> last;
        try {
            work();
            return;
        } catch (const EPostgres& e) {
            if (!e.Lost())
                throw;
            last = e;
        }
        for (;;) {
            const int delay = ReconnectDelay(failures++);
            // A wait that would pass the limit is not begun: with 580 s gone of 600, a 30 s delay
            // throws at once. The new exception is not marked lost, so an enclosing Retrying does
            // not start over.
            if (elapsed() + delay > FRecovery->LimitSeconds)
                throw EPostgres(
                    last->State(),
                    QStringLiteral("数据库连接中断, %1 分钟内未能重连: %2")
                        .arg(QString::number(FRecovery->LimitSeconds / 60), last->Message()));
            bool stopped = false;
            for (int left = delay; left > 0 && !stopped; --left) {
                Status(QStringLiteral("数据库连接中断, %1 秒后重连").arg(left));
                stopped = !Sleep(1000);
            }
            if (stopped)
                throw EPostgres(last->State(), last->Message());
            // A lost link here leads to the next wait. Other errors, such as a SetUp statement the
            // server rejects, end the retrying, since waiting would not cure them.
            try {
                Reconnect();
                break;
            } catch (const EPostgres& e) {
                if (!e.Lost())
                    throw;
                last = e;
            }
        }
        Status(QStringLiteral("数据库已重新连接."));
    }
}

void TPgConnection::Transaction(const std::function<void()>& work) {
    if (InTransaction()) {
        work();
        return;
    }
    if (!FRecovery) {
        OneTransaction(work, nullptr);
        return;
    }
    // Lives outside the lambda so that it survives from one attempt to the next.
    std::optional<TPendingCommit> pending;
    Retrying([&] {
        if (pending) {
            // Asked before the work runs again, which would otherwise store it twice. The note is
            // cleared only after an answer: if the link breaks during the question, the next
            // attempt asks again.
            const bool committed = Committed(*pending);
            pending.reset();
            if (committed)
                return;
        }
        OneTransaction(work, &pending);
    });
}

// pending: set while the COMMIT is on its way, and kept when the connection broke before
// its answer came.
void TPgConnection::OneTransaction(const std::function<void()>& work,
                                   std::optional<TPendingCommit>* pending) {
    // Outside the try block, because a BEGIN that failed leaves nothing to roll back.
    Exec(QStringLiteral("BEGIN"));
    try {
        work();
        // Noted as the last step before COMMIT. If the link breaks earlier, or during this query,
        // pending stays empty and the work is repeated without asking, as no COMMIT was sent.
        if (pending)
            *pending = TPendingCommit{Exec(QStringLiteral("SELECT txid_current()")).Text(0, 0),
                                      PQbackendPID(FConnection.get())};
        Exec(QStringLiteral("COMMIT"));
        if (pending)
            pending->reset();
    } catch (const EPostgres& e) {
        if (pending && !e.Lost())
            pending->reset(); // the server answered: nothing was committed
        // A lost session cannot take a ROLLBACK. Otherwise PQexec is called directly, since Exec
        // could throw and replace the original error.
        if (!e.Lost())
            PQclear(PQexec(FConnection.get(), "ROLLBACK"));
        throw;
    } catch (...) {
        if (pending)
            pending->reset();
        PQclear(PQexec(FConnection.get(), "ROLLBACK"));
        throw;
    }
}

// Whether the transaction whose COMMIT went unanswered was committed. A session the server
// still runs (the network broke, not the server) is ended first, so the answer is final.
bool TPgConnection::Committed(const TPendingCommit& pending) {
    // At 200 ms a round, 150 rounds give the old session about 30 seconds to end. A NULL status,
    // which the server gives for a transaction too old to look up, throws instead of being guessed
    // either way.
    for (int round = 0;; ++round) {
        const QString state =
            Exec(QStringLiteral("SELECT txid_status($1::bigint)"), {pending.Txid}).Text(0, 0);
        if (state == QStringLiteral("committed"))
            return true;
        if (state == QStringLiteral("aborted"))
            return false;
        if (state != QStringLiteral("in progress") || round >= 150)
            throw EPostgres(
                {}, QStringLiteral("无法确定连接中断前的事务 %1 是否已提交 (%2).")
                        .arg(pending.Txid, state.isEmpty() ? QStringLiteral("NULL") : state));
        Exec(QStringLiteral("SELECT pg_terminate_backend($1::integer)"),
             {QString::number(pending.Backend)});
        if (!Sleep(200))
            throw EPostgres(
                {}, QStringLiteral("连接中断前的事务 %1 尚未结束, 已停止等待.").arg(pending.Txid));
    }
}

// Connects again with the same settings, without blocking for more than a tenth of a second
// at a time, so a stop request is heard.
void TPgConnection::Reconnect() {
    pg_conn* connection = FConnection.get();
    // Resets the same pg_conn object, so the pointer held in FConnection stays valid.
    if (!PQresetStart(connection))
        throw Error({}, Trimmed(PQerrorMessage(connection)), true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ConnectSeconds);
    // libpq requires the first wait to be for writing, as if PQresetPoll had just asked for it.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            throw Error({}, Trimmed(PQerrorMessage(connection)), true);
        if (Stopping() || std::chrono::steady_clock::now() > deadline)
            throw Error({}, QStringLiteral("重新连接数据库超时."), true);
        // The socket is fetched anew in each round because libpq may change it while connecting. A
        // poll that times out returns to the stop and deadline checks without advancing the
        // handshake.
        pollfd socket{PQsocket(connection),
                      static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (socket.fd >= 0 && ::poll(&socket, 1, 100) == 0)
            continue;
        state = PQresetPoll(connection);
    }
    // The new session has lost its settings. They are replayed through Exec, since SetUp would
    // append to the list being walked.
    for (const QString& sql : std::as_const(FSetUp))
        Exec(sql);
}
