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
    : limit_(limit), maxRate_(maxRate), now_(std::move(now)), window_(std::min(2, limit)) {
    if (limit < 1 || limit > MaxLimit)
        throw std::invalid_argument("pages in flight must be 1 to " + std::to_string(MaxLimit) +
                                    ", not " + std::to_string(limit));
    if (!(maxRate >= 0) || std::isinf(maxRate))
        throw std::invalid_argument("requests per second must be 0 (no cap) or more, not " +
                                    std::to_string(maxRate));
    if (!now_)
        throw std::invalid_argument("the pace controller needs a clock");
}

std::optional<TPaceController::TTime> TPaceController::NextStart() const {
    if (inFlight_ >= window_)
        return std::nullopt;
    TTime at = now_();
    if (holdUntil_)
        at = std::max(at, *holdUntil_);
    if (maxRate_ > 0 && lastStart_) {
        const auto spacing = std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(1.0 / maxRate_));
        at = std::max(at, *lastStart_ + spacing);
    }
    return at;
}

bool TPaceController::MayStart() const {
    const std::optional<TTime> at = NextStart();
    return at && *at <= now_();
}

TPaceController::TTicket TPaceController::Started() {
    const TTime now = now_();
    lastStart_ = now;
    if (!firstStart_)
        firstStart_ = now;
    ++inFlight_;
    return TTicket{nextSerial_++};
}

void TPaceController::Ended() {
    inFlight_ = std::max(0, inFlight_ - 1);
}

void TPaceController::Good(TTicket) {
    Ended();
    const TTime now = now_();
    goodTimes_.push_back(now);
    while (!goodTimes_.empty() && goodTimes_.front() < now - kRateSpan)
        goodTimes_.pop_front();
    ++goodCount_;
    if (slowStart_) {
        if (goodCount_ >= window_) {
            window_ = std::min(limit_, window_ * 2);
            goodCount_ = 0;
        }
    } else if (goodCount_ >= GoodAnswersPerStep) {
        window_ = std::min(limit_, window_ + 1);
        goodCount_ = 0;
    }
}

void TPaceController::Busy(TTicket ticket, std::optional<qint64> retryAfterSeconds) {
    Ended();
    goodCount_ = 0;
    if (ticket.Serial >= cutSerial_) {
        slowStart_ = false;
        window_ = std::max(1, window_ / 2);
        cutSerial_ = nextSerial_;
    }
    if (retryAfterSeconds && *retryAfterSeconds > 0) {
        const qint64 seconds = std::min<qint64>(*retryAfterSeconds, RetryRules::MaxWaitSeconds);
        const TTime until = now_() + std::chrono::seconds(seconds);
        holdUntil_ = holdUntil_ ? std::max(*holdUntil_, until) : until;
    }
}

void TPaceController::Other(TTicket) {
    Ended();
}

int TPaceController::PagesPerMinute() const {
    if (goodTimes_.empty() || !firstStart_)
        return 0;
    const TTime now = now_();
    const auto recent = std::count_if(goodTimes_.begin(), goodTimes_.end(),
                                      [&](TTime t) { return t >= now - kRateSpan; });
    const auto span = std::clamp<TClock::duration>(now - *firstStart_, 1s, kRateSpan);
    return static_cast<int>(std::llround(static_cast<double>(recent) * 60.0 /
                                         std::chrono::duration<double>(span).count()));
}

QString PaceText(int inFlight, int pagesPerMinute) {
    return QStringLiteral("并发 %1 | 每分钟 %2 页").arg(inFlight).arg(pagesPerMinute);
}
