#include "search/PaceController.h"

#include "search/RetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

using TDuration = TPaceController::TClock::duration;

constexpr auto kRateSpan = std::chrono::duration_cast<TDuration>(60s);
// What "lately" means for the accepted rate: long enough to hold a few answers of a slow
// site, short enough that a cut follows the site's present rate.
constexpr auto kAcceptSpan = std::chrono::duration_cast<TDuration>(5s);
constexpr auto kShortestSpan = std::chrono::duration_cast<TDuration>(200ms);
// In the slow start the rate still climbs: only the last two answer times tell what the
// site took when it said no.
constexpr int kSlowStartSpanAnswers = 2;
// The first cut ends a slow start that overshot: what was accepted then includes the
// site's burst allowance, so it aims lower than a cut in the steady state does.
constexpr double kFirstCut = 0.85;
constexpr double kLaterCut = 0.95;
// After a cut the rate grows by this share of itself per second, more the longer the site
// has taken it, so a limit raised mid-run is found within a minute or two.
constexpr double kProbePerSecond = 0.002;
constexpr double kProbeSpeedUpSeconds = 10;
constexpr double kRegainBelow = 0.9;
constexpr double kRegainSpeed = 10;
constexpr int kGoodAnswersPerStep = 4;
// Until an answer tells how long answers take, the starts of a remembered window are spaced
// at least this much, so they do not reach a site as one burst its allowance turns away.
constexpr auto kBlindSpacing = std::chrono::duration_cast<TDuration>(10ms);
// A site that turns us away again before the pace has grown past the last cut took less
// than that cut aimed at: the cut was made from a burst, and each further 5 % costs a hold.
constexpr double kRepeatCut = 0.7;
constexpr double kGrownPast = 1.01;
// A site that turns away one of the first two requests, sent together, has no burst
// allowance, and of its rate nothing is known: the guess made then climbs by this step per
// answer until the site says no, and the pace settles a step under the last one it took.
constexpr double kClimbStep = 1.04;
constexpr auto kKeepBeat = std::chrono::duration_cast<TDuration>(2ms);

double Seconds(TDuration d) {
    return std::chrono::duration<double>(d).count();
}

TDuration FromSeconds(double s) {
    return std::chrono::duration_cast<TDuration>(std::chrono::duration<double>(s));
}

// The request with this serial among those sent lately (kept in serial order), or null.
template <typename TSentList>
auto FindSent(TSentList& sent, std::uint64_t serial) -> decltype(&sent.front()) {
    const auto it = std::lower_bound(sent.begin(), sent.end(), serial,
                                     [](const auto& s, std::uint64_t n) { return s.Serial < n; });
    return it != sent.end() && it->Serial == serial ? &*it : nullptr;
}

} // namespace

TPaceController::TPaceController(int limit, double maxRate, TNow now)
    : FLimit(limit), FMaxRate(maxRate), FNow(std::move(now)),
      FWindow(std::min(FirstWindow, limit)) {
    if (const QString why = PaceSettingsRefusal(limit, maxRate); !why.isEmpty())
        throw std::invalid_argument(why.toStdString());
    if (!FNow)
        throw std::invalid_argument("the pace controller needs a clock");
}

void TPaceController::Seed(const TLearnedPace& learned) {
    if (learned.Window <= 0 || !std::isfinite(learned.Rate) || learned.Rate < 0)
        return;
    FSlowStart = false;
    FWindow = std::clamp(learned.Window, 1, FLimit);
    // As it was: it was found just under the limit.
    FRate = learned.Rate > 0 ? std::clamp(learned.Rate, LowestRate, HighestRate) : 0;
    FLastCut = FNow();
}

void TPaceController::StartWithOne() {
    if (!FFirstStart && FSlowStart)
        FWindow = 1;
}

TLearnedPace TPaceController::Learned() const {
    if (FSlowStart && FRate == 0 && FGoodTimes.empty())
        return {};
    // A site that is down keeps the pace it had; one at a time is not what it takes.
    return {FRate, std::max(FWindow, FDown ? FWindowBeforeDown : 0)};
}

std::optional<TPaceController::TTime> TPaceController::HeldUntil() const {
    if (FHoldUntil && *FHoldUntil > FNow())
        return FHoldUntil;
    return std::nullopt;
}

double TPaceController::StartRate() const {
    double rate = 0;
    const auto lower = [&rate](double r) {
        if (r > 0)
            rate = rate > 0 ? std::min(rate, r) : r;
    };
    lower(FMaxRate);
    lower(FCap);
    lower(FRate);
    // Starts spread over the time an answer takes, so the site sees a stream, not a burst
    // per round; a little faster than the window's own rate, so the window still limits.
    if (FAnswerTime && *FAnswerTime > TDuration::zero())
        lower(FWindow / Seconds(*FAnswerTime) * (FSlowStart ? 2.0 : 1.2));
    else if (!FAnswerTime && FWindow > FirstWindow)
        lower(1 / Seconds(kBlindSpacing));
    return rate;
}

TDuration TPaceController::Spacing() const {
    const double rate = StartRate();
    return rate > 0 ? FromSeconds(1.0 / rate) : TDuration::zero();
}

std::optional<TPaceController::TTime> TPaceController::NextStart() const {
    const int window = FDown ? 1 : FWindow;
    if (FInFlight >= window)
        return std::nullopt;
    TTime at = FNow();
    if (FHoldUntil)
        at = std::max(at, *FHoldUntil + FHoldSpread);
    if (FSlot)
        at = std::max(at, *FSlot + Spacing());
    return at;
}

bool TPaceController::MayStart() const {
    const std::optional<TTime> at = NextStart();
    return at && *at <= FNow();
}

TPaceController::TTicket TPaceController::Started() {
    const TTime now = FNow();
    const TDuration spacing = Spacing();
    // A start a moment late keeps the beat (the next is due one spacing after the one that
    // was due), so waking up late does not slow the pace; a start later than that is not
    // made up: two starts close together could be one too many for a site without a burst.
    const TTime due = FSlot ? *FSlot + spacing : now;
    FSlot = now - due <= std::min<TDuration>(spacing / 4, kKeepBeat) ? std::min(due, now) : now;
    if (!FFirstStart)
        FFirstStart = now;
    if (!FMeasureFrom || (FHoldUntil && *FMeasureFrom < *FHoldUntil && now >= *FHoldUntil))
        FMeasureFrom = now;
    ++FInFlight;
    FSent.push_back({now, FNextSerial, TAnswer::None, StartRate()});
    while (FSent.size() > 1 && FSent.front().Start < now - kAcceptSpan)
        FSent.pop_front();
    return TTicket{FNextSerial++, now};
}

void TPaceController::Ended() {
    FInFlight = std::max(0, FInFlight - 1);
}

void TPaceController::Answered(TTicket ticket, TAnswer answer) {
    if (TSent* sent = FindSent(FSent, ticket.Serial))
        sent->Answer = answer;
}

double TPaceController::AcceptedRate() const {
    if (!FFirstStart)
        return 0;
    const TTime now = FNow();
    const auto recent = std::count_if(FSent.begin(), FSent.end(), [&](const TSent& s) {
        return s.Answer == TAnswer::Good && s.Start >= now - kAcceptSpan;
    });
    const TDuration span = std::clamp<TDuration>(now - *FFirstStart, 100ms, kAcceptSpan);
    return static_cast<double>(recent) / Seconds(span);
}

void TPaceController::Good(TTicket ticket) {
    Ended();
    const TTime now = FNow();
    const TDuration took = std::max(TDuration::zero(), now - ticket.Start);
    FAnswerTime = FAnswerTime ? (*FAnswerTime * 7 + took) / 8 : took;
    FGoodTimes.push_back(now);
    FLastGood = now;
    while (!FGoodTimes.empty() && FGoodTimes.front() < now - kRateSpan)
        FGoodTimes.pop_front();
    Answered(ticket, TAnswer::Good);
    if (FDown) {
        // Back from an outage: grow again from one, as at the start.
        FDown = false;
        FSlowStart = true;
        FWindow = 1;
    }
    if (FSlowStart) {
        FWindow = std::min(FLimit, FWindow + 1);
        return;
    }
    if (++FGoodCount >= kGoodAnswersPerStep) {
        FWindow = std::min(FLimit, FWindow + 1);
        FGoodCount = 0;
    }
    if (FClimb && !Stale(ticket)) {
        FWindow = std::clamp(WindowFor(FRate), FWindow, FLimit);
        // Only while the guess is what spaces the starts: past a cap or a full window the site
        // is not asked at it, and its answers say nothing of it.
        if (StartRate() >= FRate)
            FRate = std::min(HighestRate, FRate * kClimbStep);
        return;
    }
    // Probe upward, only while the rate is what holds the starts back: back quickly to near
    // the rate the site last took, slowly past it (a site without a burst allowance turns
    // away the first request over it, and each costs a hold), then faster the longer it
    // takes more, so a limit raised mid-run is found.
    if (FRate > 0 && !FFleet && !Stale(ticket) && AcceptedRate() >= 0.8 * FRate) {
        const double since = FLastCut ? Seconds(now - *FLastCut) : 0;
        double gain = 1 + std::pow(since / kProbeSpeedUpSeconds, 2);
        if (FRate < kRegainBelow * FLastTaken)
            gain = kRegainSpeed;
        else if (FRate < FLastTaken)
            gain = 1;
        FRate = std::min(HighestRate, FRate + kProbePerSecond * gain);
    }
}

// The rate the site took just before it turned a request away: the requests sent in the
// span before that one, other than those it turned away too. Those still on their way count
// as taken: a site that counts requests takes them in the order they come.
double TPaceController::AcceptedBefore(TTicket busy) const {
    if (!FMeasureFrom)
        return 0;
    // Measured from the first start after the last hold: a site held is idle by our own
    // doing, and that idle time says nothing of its rate.
    TDuration span = kAcceptSpan;
    if (FSlowStart && FAnswerTime)
        span = std::max<TDuration>(kShortestSpan, *FAnswerTime * kSlowStartSpanAnswers);
    const TTime from = std::max(busy.Start - span, *FMeasureFrom);
    return TakenSince(from, busy) / Seconds(std::max<TDuration>(busy.Start - from, kShortestSpan));
}

int TPaceController::TakenSince(TTime from, TTicket busy) const {
    return static_cast<int>(std::count_if(FSent.begin(), FSent.end(), [&](const TSent& sent) {
        return sent.Serial < busy.Serial && sent.Start >= from && sent.Answer != TAnswer::Busy;
    }));
}

int TPaceController::WindowFor(double rate) const {
    // In flight as many as the rate needs over an answer's time, and a little more.
    return static_cast<int>(std::ceil(rate * Seconds(*FAnswerTime) * 1.5)) + 1;
}

void TPaceController::Cut(TTicket busy, double factor) {
    double accepted = AcceptedBefore(busy);
    // The slow start doubles the rate once per answer time, and the round before this one
    // was taken whole: the site takes at least half of what was being sent when it said no,
    // whatever the climb before says.
    if (FSlowStart && FAnswerTime && *FAnswerTime > TDuration::zero()) {
        const auto sent = std::count_if(FSent.begin(), FSent.end(), [&](const TSent& s) {
            return s.Serial <= busy.Serial && s.Start > busy.Start - *FAnswerTime;
        });
        accepted = std::max(accepted, sent / Seconds(*FAnswerTime) / 2);
    }
    // After a slow start the rate taken is a guess: no level to come back to slowly.
    FLastTaken = FSlowStart ? 0 : accepted;
    double rate = accepted * factor;
    if (FRate > 0)
        rate = rate > 0 ? std::min(rate, FRate * kLaterCut) : FRate / 2;
    if (FRate > 0 && FRate <= FCutLevel * kGrownPast && FLastBusy) {
        // Between two busy answers the site's bucket went from empty to empty: what it took
        // in between, the hold included, is at most what it refills at.
        const TDuration between = busy.Start - *FLastBusy;
        const double taken = between > TDuration::zero() && between <= kAcceptSpan
                                 ? TakenSince(*FLastBusy, busy) / Seconds(between)
                                 : 0;
        rate = std::min(rate, std::max(taken, FRate * kRepeatCut));
        FLastTaken = 0;
    }
    if (FClimb) {
        // The climb's last step was taken and this one was not.
        if (const TSent* sent = FindSent(FSent, busy.Serial); sent && sent->Pace > 0) {
            FLastTaken = sent->Pace / kClimbStep;
            rate = FLastTaken / kClimbStep;
        }
        FClimb = false;
    } else if (FSlowStart && busy.Serial < FirstWindow) {
        // One of the first requests, turned away whether or not the other was answered yet.
        FClimb = true;
    }
    FRate = rate > 0 ? std::max(rate, LowestRate) : 0;
    if (FRate > 0 && FAnswerTime)
        FWindow = std::min(FWindow, WindowFor(FRate));
    else
        FWindow = std::max(1, FWindow / 2);
    FWindow = std::clamp(FWindow, 1, FLimit);
    FSlowStart = false;
    FGoodCount = 0;
    FCutSerial = FNextSerial;
    FLastCut = FNow();
    FLastBusy = busy.Start;
    FCutLevel = FRate;
    ++FCuts;
}

void TPaceController::Busy(TTicket ticket, std::optional<qint64> retryAfterSeconds) {
    Ended();
    Answered(ticket, TAnswer::Busy);
    if (!Stale(ticket))
        Cut(ticket, FSlowStart ? kFirstCut : kLaterCut);
    if (retryAfterSeconds && *retryAfterSeconds > 0) {
        const qint64 seconds = std::min<qint64>(*retryAfterSeconds, RetryRules::MaxWaitSeconds);
        HoldUntil(FNow() + std::chrono::seconds(seconds));
    }
}

void TPaceController::NoAnswer(TTicket ticket) {
    Ended();
    // A page that stalled alone says nothing of a site that answered since it was sent.
    if (Stale(ticket) || (FLastGood && *FLastGood > ticket.Start))
        return;
    if (!FDown)
        FWindowBeforeDown = FWindow;
    FDown = true;
    FGoodCount = 0;
    FCutSerial = FNextSerial;
}

void TPaceController::Other(TTicket) {
    Ended();
}

void TPaceController::SetFleetRate(double share) {
    if (share <= 0)
        return;
    FRate = std::clamp(share, LowestRate, HighestRate);
    // The site has turned the fleet away before: no slow start past what it takes. The
    // fleet probes upward as one, so this worker no longer does on its own.
    FSlowStart = false;
    FFleet = true;
    FClimb = false;
}

void TPaceController::HoldUntil(TTime until) {
    if (FHoldUntil && until <= *FHoldUntil)
        return;
    FHoldUntil = until;
    if (FSpread) {
        // xorshift64: any fair spread will do, and it needs no shared state.
        FSpread ^= FSpread << 13;
        FSpread ^= FSpread >> 7;
        FSpread ^= FSpread << 17;
        const double share = static_cast<double>(FSpread >> 11) / static_cast<double>(1ULL << 53);
        FHoldSpread = std::chrono::duration_cast<TDuration>(Spacing() * share);
    }
}

int TPaceController::PagesPerMinute() const {
    if (FGoodTimes.empty() || !FFirstStart)
        return 0;
    const TTime now = FNow();
    const auto recent = std::count_if(FGoodTimes.begin(), FGoodTimes.end(),
                                      [&](TTime t) { return t >= now - kRateSpan; });
    const auto span = std::clamp<TDuration>(now - *FFirstStart, 1s, kRateSpan);
    return static_cast<int>(std::llround(static_cast<double>(recent) * 60.0 / Seconds(span)));
}

namespace {

QString RateRefusal(const QString& given) {
    return QStringLiteral("每秒最多请求数应为 0 (不限) 或 1/3600 到 1000 之间的数, 而不是 %1.")
        .arg(given);
}

} // namespace

QString PaceSettingsRefusal(int parallel, double maxRate) {
    if (parallel < 1 || parallel > TPaceController::MaxLimit)
        return QStringLiteral("同时请求页数应为 1 到 %1, 而不是 %2.")
            .arg(TPaceController::MaxLimit)
            .arg(parallel);
    if (maxRate == 0 ||
        (maxRate >= TPaceController::LowestRate && maxRate <= TPaceController::HighestRate))
        return {};
    // Short whatever the number: no three hundred digits of the largest double.
    return RateRefusal(QString::number(maxRate, 'g', 6));
}

double ParseMaxRate(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const double rate = trimmed.toDouble(&ok);
    const QString given = trimmed.size() > 24 ? trimmed.left(24) + QStringLiteral("...") : trimmed;
    if (!ok || !std::isfinite(rate) || !PaceSettingsRefusal(1, rate).isEmpty())
        throw std::invalid_argument(
            RateRefusal(given.isEmpty() ? QStringLiteral("空") : given).toStdString());
    return rate;
}

QString PaceText(int inFlight, int pagesPerMinute) {
    return QStringLiteral("并发 %1 | 每分钟 %2 页").arg(inFlight).arg(pagesPerMinute);
}
