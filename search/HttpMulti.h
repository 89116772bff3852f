#pragma once

#include "search/HttpCli.h"

#include <QList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// A page request that ended: its answer, or the EHttpError it failed with.
struct TFetched {
    quint64 Key = 0;
    std::optional<THttpResponse> Response;
    std::exception_ptr Error;
    bool BusySign = false; // 429, 503, a refused or dropped connection, or a time-out
};

// Several page requests in flight at once, driven from one thread: each on its own
// connection, with exactly the request bytes, redirect rule, body limit and time-out of
// THttpCli, so a page reads the same whichever of the two fetched it.
class THttpMulti {
public:
    explicit THttpMulti(std::chrono::seconds idleTimeout = std::chrono::seconds(30));
    ~THttpMulti();
    THttpMulti(const THttpMulti&) = delete;
    THttpMulti& operator=(const THttpMulti&) = delete;

    // Sends the request; its end comes back from Poll under the key.
    void Start(quint64 key, const QString& url);
    // Lets the transfers run for up to waitMs (less when one ends first) and hands back
    // every request that ended, in the order they ended.
    QList<TFetched> Poll(int waitMs);
    int InFlight() const;
    // Drops every request in flight; none of them comes back.
    void Clear();

private:
    struct Transfers;
    std::unique_ptr<Transfers> FTransfers;
    std::chrono::seconds FIdleTimeout;
};
