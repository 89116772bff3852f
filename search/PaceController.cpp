#include "search/PaceController.h"

#include "search/RetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr auto kRateSpan = std::chrono::duration_cast<TPaceController::TClock::duration>(60s);

} // namespace

TPaceController::TPaceController(int limit, double maxRate, TNow now)
    : FLimit(limit), FMaxRate(maxRate), FNow(std::move(now)), FWindow(std::min(2, limit)) {
    if (limit < 1 || limit > MaxLimit)
        throw std::invalid_argument("pages in flight must be 1 to " + std::to_string(MaxLimit) +
                                    ", not " + std::to_string(limit));
    if (!(maxRate >= 0) || std::isinf(maxRate))
        throw std::invalid_argument("requests per second must be 0 (no cap) or more, not " +
                                    std::to_string(maxRate));
    if (!FNow)
        throw std::invalid_argument("the pace controller needs a clock");
}

std::optional<TPaceController::TTime> TPaceController::NextStart() const {
    if (FInFlight >= FWindow)
        return std::nullopt;
    TTime at = FNow();
    if (FHoldUntil)
        at = std::max(at, *FHoldUntil);
    // Faster than the window's own rate (four times while it still doubles, a fifth more
    // after), as TCP paces: the window stays what limits, the spreading only smooths.
    if (FAnswerTime && FLastStart)
        at = std::max(at, *FLastStart + *FAnswerTime * (FSlowStart ? 3 : 10) / (FWindow * 12));
    if (FMaxRate > 0 && FLastStart) {
        const auto spacing = std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(1.0 / FMaxRate));
        at = std::max(at, *FLastStart + spacing);
    }
    return at;
}

bool TPaceController::MayStart() const {
    const std::optional<TTime> at = NextStart();
    return at && *at <= FNow();
}

TPaceController::TTicket TPaceController::Started() {
    const TTime now = FNow();
    FLastStart = now;
    if (!FFirstStart)
        FFirstStart = now;
    ++FInFlight;
    return TTicket{FNextSerial++, now};
}

void TPaceController::Ended() {
    FInFlight = std::max(0, FInFlight - 1);
}

void TPaceController::Good(TTicket ticket) {
    Ended();
    const TTime now = FNow();
    const TClock::duration took = std::max(TClock::duration::zero(), now - ticket.Start);
    FAnswerTime = FAnswerTime ? (*FAnswerTime * 7 + took) / 8 : took;
    FGoodTimes.push_back(now);
    while (!FGoodTimes.empty() && FGoodTimes.front() < now - kRateSpan)
        FGoodTimes.pop_front();
    ++FGoodCount;
    if (FSlowStart) {
        if (FGoodCount >= FWindow) {
            FWindow = std::min(FLimit, FWindow * 2);
            FGoodCount = 0;
        }
    } else if (FGoodCount >= GoodAnswersPerStep) {
        FWindow = std::min(FLimit, FWindow + 1);
        FGoodCount = 0;
    }
}

void TPaceController::Busy(TTicket ticket, std::optional<qint64> retryAfterSeconds) {
    Ended();
    FGoodCount = 0;
    if (ticket.Serial >= FCutSerial) {
        FSlowStart = false;
        FWindow = std::max(1, FWindow / 2);
        FCutSerial = FNextSerial;
    }
    if (retryAfterSeconds && *retryAfterSeconds > 0) {
        const qint64 seconds = std::min<qint64>(*retryAfterSeconds, RetryRules::MaxWaitSeconds);
        const TTime until = FNow() + std::chrono::seconds(seconds);
        FHoldUntil = FHoldUntil ? std::max(*FHoldUntil, until) : until;
    }
}

void TPaceController::Other(TTicket) {
    Ended();
}

int TPaceController::PagesPerMinute() const {
    if (FGoodTimes.empty() || !FFirstStart)
        return 0;
    const TTime now = FNow();
    const auto recent = std::count_if(FGoodTimes.begin(), FGoodTimes.end(),
                                      [&](TTime t) { return t >= now - kRateSpan; });
    const auto span = std::clamp<TClock::duration>(now - *FFirstStart, 1s, kRateSpan);
    return static_cast<int>(std::llround(static_cast<double>(recent) * 60.0 /
                                         std::chrono::duration<double>(span).count()));
}

QString PaceText(int inFlight, int pagesPerMinute) {
    return QStringLiteral("并发 %1 | 每分钟 %2 页").arg(inFlight).arg(pagesPerMinute);
}
