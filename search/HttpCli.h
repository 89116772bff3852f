#pragma once

#include "search/RetryPolicy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

// One GET answered: the final status (after redirects), its Content-Type header as sent
// (empty when absent) and the body bytes.
struct THttpResponse {
    int Status = 0;
    QByteArray ContentType;
    QByteArray Body;
};

// A failed GET: no connection, no traffic for too long, or an error status. Failure()
// tells the retry rule what kind it was; an error status carries its Retry-After value.
class EHttpError : public std::runtime_error {
public:
    explicit EHttpError(const std::string& what, THttpFailure failure = THttpFailure::Other,
                        int status = 0, QByteArray retryAfter = {})
        : std::runtime_error(what), FFailure(failure), FStatus(status),
          FRetryAfter(std::move(retryAfter)) {}
    THttpFailure Failure() const { return FFailure; }
    int Status() const { return FStatus; } // 0: no answer
    const QByteArray& RetryAfter() const { return FRetryAfter; }

private:
    THttpFailure FFailure;
    int FStatus;
    QByteArray FRetryAfter;
};

// A transfer given up because the caller raised its stop flag: neither an answer nor a
// failure of the page.
class EHttpAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the page reader needs of an HTTP client; tests hand it canned bytes.
class IHttpGetter {
public:
    virtual ~IHttpGetter() = default;
    // Throws EHttpError on failure; any status below 400, and 401 and 407, is an answer.
    // Once *stop is raised the transfer ends within a second with EHttpAborted.
    virtual THttpResponse Get(const QString& url, const std::atomic<bool>* stop) = 0;
    THttpResponse Get(const QString& url) { return Get(url, nullptr); }
};

// The blocking HTTP/1.0 client of the page loop: exactly the Accept, User-Agent and Host
// headers, no proxy from the environment, at most 5 redirects followed (the 6th redirect
// answer is itself the result), and a request ends as failed after idleTimeout without
// traffic. A body larger than MaxBodyBytes fails the request instead of filling memory.
class THttpCli final : public IHttpGetter {
public:
    explicit THttpCli(std::chrono::seconds idleTimeout = std::chrono::seconds(30));
    ~THttpCli() override;
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    using IHttpGetter::Get;
    THttpResponse Get(const QString& url, const std::atomic<bool>* stop) override;

    static constexpr int MaxRedirects = 5;
    static constexpr qsizetype MaxBodyBytes = qsizetype{64} * 1024 * 1024;

private:
    struct Handle;
    std::unique_ptr<Handle> FHandle;
    std::chrono::seconds FIdleTimeout;
};

// The address as it goes on the request line: characters that cannot stand there
// (non-ASCII, blanks, control characters, "#") are percent-encoded from their GBK bytes,
// everything else is left as typed.
QByteArray EncodeRequestUrl(const QString& url);
