#include "search/PagePrefetch.h"

#include "search/RetryPolicy.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>

namespace {

using TClock = std::chrono::steady_clock;

// How long one look at the transfers may wait, so a stop request acts within a second.
constexpr int PollMs = 100;

} // namespace

TPagePrefetch::TPagePrefetch(int limit, double maxRate, bool retryBusy, TStatusText status,
                             std::chrono::seconds idleTimeout)
    : FMulti(idleTimeout), FPace(limit, maxRate), FRetryBusy(retryBusy),
      FStatus(std::move(status)) {}

void TPagePrefetch::Plan(const QStringList& urls) {
    FPlan = urls;
    for (auto it = FPages.begin(); it != FPages.end();)
        it = urls.contains(it.key()) ? std::next(it) : FPages.erase(it);
}

void TPagePrefetch::Clear() {
    FMulti.Clear();
    for (const auto& [url, ticket] : std::as_const(FKeys))
        FPace.Other(ticket);
    FPages.clear();
    FKeys.clear();
    FPlan.clear();
}

// The first pages of the plan that are neither answered nor in flight go out, in page
// order, while the pace allows.
void TPagePrefetch::StartWhatMay() {
    const TClock::time_point now = TClock::now();
    for (const QString& url : std::as_const(FPlan)) {
        // A start due within the next look's rounding goes now: the wait is in whole
        // milliseconds, and waking for a fraction of one costs more than it keeps.
        const std::optional<TClock::time_point> next = FPace.NextStart();
        if (!next || *next > TClock::now() + std::chrono::milliseconds(1))
            return;
        TPage& page = FPages[url];
        if (page.Running || page.Ended || (page.RetryAt && *page.RetryAt > now))
            continue;
        FMulti.Start(FNextKey, url);
        page.Ticket = FPace.Started();
        FKeys.insert(FNextKey++, {url, page.Ticket});
        page.Running = true;
        page.RetryAt.reset();
    }
}

void TPagePrefetch::Take(TFetched fetched) {
    const auto [url, ticket] = FKeys.take(fetched.Key);
    if (!FPages.contains(url)) {
        FPace.Other(ticket); // dropped from the plan while in flight
        return;
    }
    TPage& page = FPages[url];
    page.Running = false;
    if (fetched.Response) {
        FPace.Good(page.Ticket);
        page.Ended = std::move(fetched);
        return;
    }
    try {
        std::rethrow_exception(fetched.Error);
    } catch (const EHttpError& e) {
        std::optional<qint64> retryAfter;
        if (!e.RetryAfter().isEmpty())
            retryAfter = RetryAfterSeconds(e.RetryAfter(), QDateTime::currentDateTimeUtc());
        if (fetched.BusySign)
            FPace.Busy(page.Ticket, retryAfter);
        else
            FPace.Other(page.Ticket);
        if (FRetryBusy) {
            const TRetryStep step = NextRetry(e.Failure(), e.RetryAfter(), page.Retries,
                                              QDateTime::currentDateTimeUtc());
            if (step.Retry) {
                ++page.Retries;
                page.RetryAt = TClock::now() + std::chrono::seconds(step.WaitSeconds);
                return;
            }
        }
    } catch (...) {
        FPace.Other(page.Ticket);
    }
    page.Ended = std::move(fetched);
}

// Until the next thing to do without an answer: a page's retry time, or the pace's next
// start while a page waits to go; never longer than one look.
int TPagePrefetch::WaitMs() const {
    const TClock::time_point now = TClock::now();
    TClock::time_point until = now + std::chrono::milliseconds(PollMs);
    bool waiting = false;
    for (const QString& url : FPlan) {
        const auto it = FPages.constFind(url);
        if (it == FPages.cend()) {
            waiting = true;
            continue;
        }
        if (it->Running || it->Ended)
            continue;
        if (it->RetryAt && *it->RetryAt > now)
            until = std::min(until, *it->RetryAt);
        else
            waiting = true;
    }
    if (const std::optional<TClock::time_point> next = FPace.NextStart(); waiting && next)
        until = std::min(until, *next);
    // Rounded up: waking a little late costs less than waking early and looking again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

THttpResponse TPagePrefetch::Get(const QString& url, const std::atomic<bool>* stop) {
    if (!FPlan.contains(url))
        Plan(QStringList{url} + FPlan);
    int shown = -1;
    for (;;) {
        if (stop && stop->load()) {
            Clear();
            throw EHttpAborted("搜索已停止.");
        }
        TPage& page = FPages[url];
        if (page.Ended) {
            TFetched fetched = std::move(*page.Ended);
            FPages.remove(url);
            FPlan.removeAll(url);
            // Its place goes to the next page now, not after the loop has handled this one.
            StartWhatMay();
            if (fetched.Response)
                return std::move(*fetched.Response);
            std::rethrow_exception(fetched.Error);
        }
        // The page the loop waits for is held back: the countdown says for how long.
        if (page.RetryAt && !page.Running && FStatus) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*page.RetryAt -
                                                                                    TClock::now());
            const int secondsLeft =
                static_cast<int>(std::max<qint64>(0, (left.count() + 999) / 1000));
            if (secondsLeft != shown) {
                shown = secondsLeft;
                FStatus(RetryWaitText(secondsLeft, page.Retries));
            }
        }
        StartWhatMay();
        const int waitMs = WaitMs();
        if (FMulti.InFlight() == 0) {
            // Nothing to wait on but the clock: a retry time or the pace's next start.
            QThread::msleep(static_cast<unsigned long>(waitMs));
            continue;
        }
        for (TFetched& fetched : FMulti.Poll(waitMs))
            Take(std::move(fetched));
    }
}
