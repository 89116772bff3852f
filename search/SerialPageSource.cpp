/*
 * Reads pages one request at a time on the calling thread, either a page the caller names or the
 * next one planned. Both ways go through the same spaced getter, so retries made through it keep
 * to the rate cap too. A page leaves the plan before it is requested, whatever the outcome.
 */
#include "search/SerialPageSource.h"

#include "search/PaceController.h"

#include <QThread>

#include <algorithm>

TSerialPageSource::TSerialPageSource(IHttpGetter& http, bool retryBusy, double maxRate,
                                     TStatusText status)
    : FHttp(http, maxRate), FRetryBusy(retryBusy), FStatus(std::move(status)) {
    TPaceController(1, maxRate); // refuses a cap no pace could keep
}

THttpResponse TSerialPageSource::TSpacedGetter::Get(const QString& url,
                                                    const std::atomic<bool>* stop) {
    using TClock = std::chrono::steady_clock;
    // The first request never waits; after it, a cap of 4 per second puts starts at least 250 ms
    // apart.
    if (FMaxRate > 0 && FLast) {
        const auto due = *FLast + std::chrono::duration_cast<TClock::duration>(
                                      std::chrono::duration<double>(1.0 / FMaxRate));
        // In slices, so a stop request still acts within a second.
        for (TClock::time_point now = TClock::now(); now < due; now = TClock::now()) {
            if (stop && stop->load())
                throw EHttpAborted("搜索已停止.");
            // Rounded up, since a remainder under 1 ms would become msleep(0) and spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left.count(), 100)));
        }
    }
    FLast = TClock::now();
    return FHttp.Get(url, stop);
}

QStringList TSerialPageSource::Read(const TPlannedPage& page, const std::atomic<bool>& stop) {
    FPlan.removeIf([&](const TPlannedPage& p) { return p.Id == page.Id; });
    return ReadPageWithRetries(FHttp, page.Url, FRetryBusy, stop, FStatus);
}

std::optional<TPageAnswer> TSerialPageSource::ReadAny(const std::atomic<bool>& stop) {
    if (FPlan.isEmpty())
        return std::nullopt;
    TPageAnswer answer;
    answer.Page = FPlan.takeFirst();
    try {
        answer.Entries = ReadPageWithRetries(FHttp, answer.Page.Url, FRetryBusy, stop, FStatus);
    } catch (const EHttpAborted&) {
        // A stop ends the reading and is not recorded as this page's error.
        throw;
    } catch (...) {
        answer.Error = std::current_exception();
    }
    return answer;
}
