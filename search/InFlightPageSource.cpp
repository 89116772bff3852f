#include "search/InFlightPageSource.h"

#include "search/ResultPageReader.h"
#include "search/RetryPolicy.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// How long one look at the transfers may wait, so a stop request acts within a second.
constexpr int PollMs = 100;
// Pages read ahead, and those on their way reckoned at the largest page seen, stay under
// this many bytes (the page the loop waits for may always go): a few pages of a site whose
// pages are huge, hundreds of ordinary ones.
constexpr qint64 LookAheadBytes = 64 * 1024 * 1024;

int SecondsUntil(std::chrono::steady_clock::time_point at) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        at - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<qint64>(0, (left.count() + 999) / 1000));
}

} // namespace

TInFlightPageSource::TInFlightPageSource(int limit, double maxRate, bool retryBusy,
                                         TStatusText status, TStatusText pace,
                                         std::chrono::seconds idleTimeout)
    : FMulti(idleTimeout), FLimit(limit), FMaxRate(maxRate), FRetryBusy(retryBusy),
      FStatus(std::move(status)), FPaceText(std::move(pace)) {
    // Checked here once, so a bad setting is refused before the first request.
    TPaceController(limit, maxRate);
}

TPaceController& TInFlightPageSource::Pace(const QString& site) {
    const auto [it, made] = FPaces.try_emplace(site, FLimit, FMaxRate);
    if (made && FSpreadHolds)
        it->second.SpreadHolds(QRandomGenerator::global()->generate64());
    return it->second;
}

void TInFlightPageSource::Plan(const QList<TPlannedPage>& pages) {
    FPlan = pages;
    QSet<TPageId> planned;
    for (const TPlannedPage& p : pages)
        planned.insert(p.Id);
    // A page dropped while in flight: its answer, when it comes, is let go (see Take).
    for (auto it = FPages.begin(); it != FPages.end();)
        it = planned.contains(it.key()) ? std::next(it) : FPages.erase(it);
    FSites.clear();
    for (const TPlannedPage& p : std::as_const(FPlan))
        FSites << SiteOf(p.Url);
}

void TInFlightPageSource::Clear() {
    FMulti.Clear();
    for (const TTransfer& t : std::as_const(FKeys))
        Pace(t.Site).Other(t.Ticket);
    FKeys.clear();
    FPages.clear();
    FPlan.clear();
    FSites.clear();
}

int TInFlightPageSource::Outstanding() const {
    return static_cast<int>(std::count_if(FPages.cbegin(), FPages.cend(),
                                          [](const TPage& p) { return p.Running || p.Ended; }));
}

// When the page may go out; none while something other than time holds it: its site's
// window (pages in flight, and pages read but not handed on), or, at a site that answers
// nothing, an earlier page of the site.
std::optional<std::chrono::steady_clock::time_point>
TInFlightPageSource::DueAt(const TPageId& id, const QString& site, bool firstOfSite,
                           const std::optional<TPageId>& wanted, const TLoad& load) {
    const auto it = FPages.constFind(id);
    if (it != FPages.cend() && (it->Running || it->Ended))
        return std::nullopt;
    TPaceController& pace = Pace(site);
    if (pace.Down() && !firstOfSite)
        return std::nullopt;
    if (wanted != id &&
        (load.BySite.value(site) >= pace.Window() || load.Bytes + FLargestBody > LookAheadBytes))
        return std::nullopt;
    std::optional<TClock::time_point> at = pace.NextStart();
    if (at && it != FPages.cend() && it->RetryAt)
        at = std::max(*at, *it->RetryAt);
    return at;
}

TInFlightPageSource::TLoad TInFlightPageSource::Load() const {
    TLoad load;
    for (const TPage& p : FPages) {
        if (!p.Running && !p.Ended)
            continue;
        ++load.BySite[p.Site];
        load.Bytes += p.Running           ? FLargestBody
                      : p.Ended->Response ? p.Ended->Response->Body.size()
                                          : 0;
    }
    return load;
}

// The planned pages that may go now go, in plan order.
void TInFlightPageSource::StartWhatMay(const std::optional<TPageId>& wanted) {
    TLoad load = Load();
    QSet<QString> seen;
    for (qsizetype i = 0; i < FPlan.size(); ++i) {
        const TPlannedPage& planned = FPlan[i];
        const QString& site = FSites[i];
        const auto it = FPages.constFind(planned.Id);
        if (it != FPages.cend() && it->Ended)
            continue;
        const bool first = !seen.contains(site);
        seen.insert(site);
        const std::optional<TClock::time_point> at = DueAt(planned.Id, site, first, wanted, load);
        // A start due within the next look's rounding goes now: the wait is in whole
        // milliseconds, and waking for a fraction of one costs more than it keeps.
        if (!at || *at > TClock::now() + std::chrono::milliseconds(1))
            continue;
        TPage& page = FPages[planned.Id];
        page.Planned = planned;
        page.Site = site;
        page.RetryAt.reset();
        try {
            FMulti.Start(FNextKey, planned.Url);
        } catch (const EHttpError&) {
            TFetched failed;
            failed.Error = std::current_exception();
            page.Ended = std::move(failed);
            continue;
        }
        TPaceController& pace = Pace(site);
        page.Ticket = pace.Started();
        page.Running = true;
        FKeys.insert(FNextKey++, TTransfer{planned.Id, site, page.Ticket});
        ++load.BySite[site];
        load.Bytes += FLargestBody;
    }
}

void TInFlightPageSource::Take(TFetched fetched) {
    const TTransfer t = FKeys.take(fetched.Key);
    TPaceController& pace = Pace(t.Site);
    const auto it = FPages.find(t.Id);
    if (it == FPages.end() || !it->Running || it->Ticket.Serial != t.Ticket.Serial) {
        pace.Other(t.Ticket); // dropped from the plan while in flight
        return;
    }
    TPage& page = *it;
    page.Running = false;
    if (fetched.Response) {
        pace.Good(t.Ticket);
        FLargestBody = std::max(FLargestBody, fetched.Response->Body.size());
        page.Ended = std::move(fetched);
        return;
    }
    try {
        std::rethrow_exception(fetched.Error);
    } catch (const EHttpError& e) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::optional<qint64> retryAfter;
        if (!e.RetryAfter().isEmpty())
            retryAfter = RetryAfterSeconds(e.RetryAfter(), now);
        const bool busy = e.Failure() == THttpFailure::Busy;
        const bool silent = fetched.BusySign && !busy; // refused, reset, timed out
        const bool stale = pace.Stale(t.Ticket);
        if (busy)
            pace.Busy(t.Ticket, retryAfter);
        else if (silent)
            pace.NoAnswer(t.Ticket);
        else
            pace.Other(t.Ticket);
        if (stale && (busy || silent)) {
            // Sent at a pace the site has since said is too fast: not the page's fault.
            page.RetryAt = pace.HeldUntil().value_or(TClock::now());
            return;
        }
        if (FRetryBusy) {
            const TRetryStep step = NextRetry(e.Failure(), e.RetryAfter(), page.Retries, now);
            if (step.Retry) {
                ++page.Retries;
                page.RetryAt = TClock::now() + std::chrono::seconds(step.WaitSeconds);
                return;
            }
        }
    } catch (...) {
        pace.Other(t.Ticket);
    }
    page.Ended = std::move(fetched);
}

// Until the next thing to do without an answer: a page's retry time, or a site's next
// start while a page of it waits to go; never longer than one look.
int TInFlightPageSource::WaitMs(const std::optional<TPageId>& wanted) {
    const TClock::time_point now = TClock::now();
    TClock::time_point until = now + std::chrono::milliseconds(PollMs);
    const TLoad load = Load();
    QSet<QString> seen;
    for (qsizetype i = 0; i < FPlan.size(); ++i) {
        const auto it = FPages.constFind(FPlan[i].Id);
        if (it != FPages.cend() && it->Ended)
            continue;
        const bool first = !seen.contains(FSites[i]);
        seen.insert(FSites[i]);
        if (const auto at = DueAt(FPlan[i].Id, FSites[i], first, wanted, load))
            until = std::min(until, *at);
    }
    // Rounded up: waking a little late costs less than waking early and looking again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// The countdown of the page the loop waits for, when it waits to be asked again, and the
// pace, refreshed once a second while nothing is handed on.
void TInFlightPageSource::ShowWaits(const std::optional<TPageId>& wanted) {
    const TPage* waiting = nullptr;
    if (wanted) {
        const auto it = FPages.constFind(*wanted);
        if (it != FPages.cend())
            waiting = &*it;
    } else {
        for (const TPlannedPage& p : std::as_const(FPlan)) {
            const auto it = FPages.constFind(p.Id);
            if (it != FPages.cend() && it->Running)
                break; // something is on its way: no countdown to show
            if (it != FPages.cend() && it->RetryAt) {
                waiting = &*it;
                break;
            }
        }
    }
    if (waiting && waiting->RetryAt && !waiting->Running && !waiting->Ended && FStatus) {
        const std::optional<TClock::time_point> held = Pace(waiting->Site).HeldUntil();
        const int seconds =
            SecondsUntil(held ? std::max(*held, *waiting->RetryAt) : *waiting->RetryAt);
        if (seconds != FShownSeconds) {
            FShownSeconds = seconds;
            FStatus(RetryWaitText(seconds, std::max(1, waiting->Retries)));
        }
    } else {
        FShownSeconds = -1;
    }
    if (FPaceText && TClock::now() - FPaceShownAt >= std::chrono::seconds(1)) {
        FPaceShownAt = TClock::now();
        FPaceText(PaceText());
    }
}

QStringList TInFlightPageSource::Sites() const {
    QStringList sites;
    for (const auto& [site, pace] : FPaces)
        sites << site;
    return sites;
}

void TInFlightPageSource::Wait(const std::optional<TPageId>& wanted) {
    if (OnWait)
        OnWait();
    StartWhatMay(wanted);
    ShowWaits(wanted);
    const int waitMs = WaitMs(wanted);
    if (FMulti.InFlight() == 0) {
        // Nothing to wait on but the clock: a retry time or a site's next start.
        QThread::msleep(static_cast<unsigned long>(waitMs));
        return;
    }
    for (TFetched& fetched : FMulti.Poll(waitMs))
        Take(std::move(fetched));
}

TPageAnswer TInFlightPageSource::HandOn(const TPageId& id) {
    TPage page = FPages.take(id);
    for (qsizetype i = 0; i < FPlan.size(); ++i) {
        if (FPlan[i].Id == id) {
            FPlan.removeAt(i);
            FSites.removeAt(i);
            break;
        }
    }
    TPageAnswer answer;
    answer.Page = page.Planned;
    TFetched& fetched = *page.Ended;
    if (!fetched.Response) {
        answer.Error = fetched.Error;
        return answer;
    }
    try {
        answer.Entries = ReadResultPageBytes(fetched.Response->Body, fetched.Response->ContentType);
    } catch (...) {
        answer.Error = std::current_exception();
    }
    return answer;
}

QStringList TInFlightPageSource::Read(const TPlannedPage& page, const std::atomic<bool>& stop) {
    if (std::none_of(FPlan.cbegin(), FPlan.cend(),
                     [&](const TPlannedPage& p) { return p.Id == page.Id; })) {
        FPlan.prepend(page);
        FSites.prepend(SiteOf(page.Url));
    }
    FShownSeconds = -1;
    for (;;) {
        if (stop) {
            Clear();
            throw EHttpAborted("搜索已停止.");
        }
        const auto it = FPages.constFind(page.Id);
        if (it != FPages.cend() && it->Ended) {
            TPageAnswer answer = HandOn(page.Id);
            // Its place goes to the next page now, not after the loop has handled this one.
            StartWhatMay(std::nullopt);
            if (answer.Error)
                std::rethrow_exception(answer.Error);
            return answer.Entries;
        }
        Wait(page.Id);
    }
}

std::optional<TPageAnswer> TInFlightPageSource::ReadAny(const std::atomic<bool>& stop) {
    FShownSeconds = -1;
    for (;;) {
        if (stop) {
            Clear();
            throw EHttpAborted("搜索已停止.");
        }
        if (FPlan.isEmpty())
            return std::nullopt;
        for (const TPlannedPage& p : std::as_const(FPlan)) {
            const auto it = FPages.constFind(p.Id);
            if (it == FPages.cend() || !it->Ended)
                continue;
            TPageAnswer answer = HandOn(p.Id);
            StartWhatMay(std::nullopt);
            return answer;
        }
        Wait(std::nullopt);
    }
}

QString TInFlightPageSource::PaceText() const {
    int perMinute = 0;
    std::optional<TClock::time_point> held;
    for (const auto& [site, pace] : FPaces) {
        perMinute += pace.PagesPerMinute();
        if (const auto until = pace.HeldUntil())
            held = held ? std::max(*held, *until) : *until;
    }
    QString text = ::PaceText(FMulti.InFlight(), perMinute);
    if (held)
        text += QStringLiteral(" | 服务器要求暂停 %1 秒").arg(SecondsUntil(*held));
    return text;
}

QHash<QString, TLearnedPace> TInFlightPageSource::Learned() const {
    QHash<QString, TLearnedPace> learned;
    for (const auto& [site, pace] : FPaces)
        if (const TLearnedPace l = pace.Learned(); l.Window > 0)
            learned.insert(site, l);
    return learned;
}

void TInFlightPageSource::Seed(const QString& site, const TLearnedPace& pace) {
    Pace(site).Seed(pace);
}
