#pragma once

#include "search/HttpCli.h"
#include "search/HttpMulti.h"
#include "search/PaceController.h"
#include "search/PagePacing.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

// The page loop's HTTP client when several pages may be in flight: the loop still asks
// for its pages one after another, in page order, and gets each exactly as THttpCli would
// give it; meanwhile the pages it will ask for next are already on their way, as many as
// the pace allows. A busy answer or a dropped connection is asked again here, under the
// retry rule, so the loop only sees a page's final answer or failure.
class TPagePrefetch final : public IHttpGetter {
public:
    TPagePrefetch(int limit, double maxRate, bool retryBusy, TStatusText status,
                  std::chrono::seconds idleTimeout = std::chrono::seconds(30));

    // The pages the loop will ask for next, in order; what is not among them is dropped.
    void Plan(const QStringList& urls);
    // Drops every page in flight or waiting.
    void Clear();

    using IHttpGetter::Get;
    THttpResponse Get(const QString& url, const std::atomic<bool>* stop) override;

    const TPaceController& Pace() const { return FPace; }

private:
    struct TPage {
        int Retries = 0;
        bool Running = false;
        TPaceController::TTicket Ticket;
        std::optional<std::chrono::steady_clock::time_point> RetryAt;
        std::optional<TFetched> Ended;
    };
    void StartWhatMay();
    int WaitMs() const;
    void Take(TFetched fetched);

    THttpMulti FMulti;
    TPaceController FPace;
    bool FRetryBusy;
    TStatusText FStatus;
    QStringList FPlan; // in page order
    QHash<QString, TPage> FPages;
    QHash<quint64, std::pair<QString, TPaceController::TTicket>> FKeys; // in flight, by key
    quint64 FNextKey = 0;
};
