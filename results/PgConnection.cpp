#include "results/PgConnection.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <vector>

namespace {

QString ErrorText(const QString& state, const QString& message) {
    if (state.isEmpty())
        return QStringLiteral("PostgreSQL Error - %1").arg(message);
    return QStringLiteral("PostgreSQL Error %1 - %2").arg(state, message);
}

QString Trimmed(const char* text) {
    return QString::fromUtf8(text ? text : "").trimmed();
}

void IgnoreNotice(void*, const char*) {}

} // namespace

EPostgres::EPostgres(const QString& state, const QString& message)
    : EResultStore(ErrorText(state, message).toStdString()), FState(state) {}

QString MaskedUri(const QString& uri) {
    QString masked = uri;
    const qsizetype scheme = masked.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        qsizetype end = masked.size();
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?')}) {
            const qsizetype at = masked.indexOf(stop, start);
            if (at >= 0 && at < end)
                end = at;
        }
        const qsizetype at = masked.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) {
            const qsizetype colon = masked.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < at)
                masked.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    masked.replace(parameter, QStringLiteral("\\1***"));
    return masked;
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
    if (PQgetisnull(FResult.get(), row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(FResult.get(), row, column),
                             PQgetlength(FResult.get(), row, column));
}

bool TPgResult::IsNull(int row, int column) const {
    return PQgetisnull(FResult.get(), row, column) != 0;
}

qint64 TPgResult::Int(int row, int column) const {
    return QByteArray(PQgetvalue(FResult.get(), row, column)).toLongLong();
}

qint64 TPgResult::Affected() const {
    return QByteArray(PQcmdTuples(FResult.get())).toLongLong();
}

void TPgConnection::Finish::operator()(pg_conn* connection) const {
    PQfinish(connection);
}

TPgConnection::TPgConnection(const QString& uri) {
    const QByteArray target = uri.toUtf8();
    // The URI's own settings win over the defaults before it; the encoding after it is ours.
    const char* const keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                                nullptr};
    const char* const values[] = {"10", "quillon", target.constData(), "UTF8", nullptr};
    FConnection.reset(PQconnectdbParams(keys, values, 1));
    if (!FConnection)
        throw EPostgres({}, QStringLiteral("无法连接数据库 %1: 内存不足.").arg(MaskedUri(uri)));
    if (PQstatus(FConnection.get()) != CONNECTION_OK)
        throw EPostgres({}, QStringLiteral("无法连接数据库 %1: %2")
                                .arg(MaskedUri(uri), Trimmed(PQerrorMessage(FConnection.get()))));
    PQsetNoticeProcessor(FConnection.get(), IgnoreNotice, nullptr);
}

TPgConnection::~TPgConnection() = default;

void TPgConnection::Fail(const pg_result* result) const {
    if (!result)
        throw EPostgres({}, Trimmed(PQerrorMessage(FConnection.get())));
    throw EPostgres(Trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE)),
                    Trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)));
}

namespace {

// The values as libpq wants them: UTF-8 texts that live as long as the call, null for NULL.
struct TParameters {
    explicit TParameters(const QStringList& values) {
        texts.reserve(values.size());
        for (const QString& value : values)
            texts.push_back(value.toUtf8());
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
                stopped = std::current_exception();
                if (PGcancel* cancel = PQgetCancel(connection)) {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }
            }
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
            try {
                Fail(raw);
            } catch (const EPostgres& e) {
                failed = e;
            }
        }
    }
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
    PQfreemem(quoted);
    return result;
}

bool TPgConnection::InTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(FConnection.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void TPgConnection::Transaction(const std::function<void()>& work) {
    if (InTransaction()) {
        work();
        return;
    }
    Exec(QStringLiteral("BEGIN"));
    try {
        work();
        Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        PQclear(PQexec(FConnection.get(), "ROLLBACK"));
        throw;
    }
}
