#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// What a run learned of a site's pace, kept for the next run to start from: the requests
// per second it accepted (0: it never asked us to slow down) and how many were in flight.
struct TLearnedPace {
    double Rate = 0;
    int Window = 0; // 0: nothing learned
    bool operator==(const TLearnedPace&) const = default;
};

// The pace of one site: how many page requests may be in flight and when the next may
// start. It begins with a few at once and grows by one per good answer (doubling per round
// of answers), the starts spread over the time an answer takes. A busy answer (429, 503)
// ends the growth and cuts the start rate to just under the rate of answers the site
// accepted lately: a site that counts requests per second is then asked at about its own
// rate, and the rate creeps upward from there to find out whether the site takes more. A
// site that turns away one of the first two requests gives nothing to measure: the rate
// guessed then climbs step by step until the site says no, and settles under that.
// Retry-After holds back every new request. A site that answers nothing (refused, reset,
// time-out) falls to one request at a time until it answers again. An optional cap on
// requests per second spaces the starts.
// Not thread-safe: the fetcher that owns it asks and tells it from one thread.
class TPaceController {
public:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;
    using TNow = std::function<TTime()>;

    // What a started request hands back with its answer.
    struct TTicket {
        std::uint64_t Serial = 0;
        TTime Start{};
    };

    static constexpr int MaxLimit = 16;
    static constexpr int FirstWindow = 2;
    // Caps on requests per second, beyond which no site answers and below which (one request
    // an hour) a run would never end.
    static constexpr double LowestRate = 1.0 / 3600;
    static constexpr double HighestRate = 1000;

    // limit: 1..MaxLimit requests in flight at most; maxRate: requests per second, 0 for no
    // cap, else LowestRate..HighestRate. Throws std::invalid_argument for anything else.
    explicit TPaceController(int limit, double maxRate = 0, TNow now = &TClock::now);

    // Starts from what an earlier run learned instead of a few at once.
    void Seed(const TLearnedPace& learned);
    TLearnedPace Learned() const;
    // Starts with one request in flight: one of a fleet whose other workers are asking too.
    // Only before the first start.
    void StartWithOne();

    // How many may be in flight now.
    int Window() const { return FWindow; }
    int InFlight() const { return FInFlight; }
    // The start rate learned from busy answers; 0 while none came.
    double Rate() const { return FRate; }
    // The site answered nothing lately: one request at a time, and only the first page due.
    bool Down() const { return FDown; }
    // When a Retry-After lets requests go again; none when nothing is held.
    std::optional<TTime> HeldUntil() const;

    // When the next request may start (now or later, for Retry-After or the rate); none
    // while the window is full. A page's own retry is a new request like any other.
    std::optional<TTime> NextStart() const;
    bool MayStart() const;

    // A request goes out now (whether or not MayStart said so).
    TTicket Started();
    // Its answer: a page read; a busy answer (429, 503) with the seconds Retry-After asked
    // for, if any; no answer (refused, reset, time-out); or another failure or a request
    // dropped, which leaves the pace as it is. Answers to requests that went out before the
    // last cut do not cut again: they were sent at the old pace (Stale says so).
    void Good(TTicket ticket);
    void Busy(TTicket ticket, std::optional<qint64> retryAfterSeconds = std::nullopt);
    void NoAnswer(TTicket ticket);
    void Other(TTicket ticket);
    bool Stale(TTicket ticket) const { return ticket.Serial < FCutSerial; }

    // Holds every new request until then (a hold another worker of the fleet saw).
    void HoldUntil(TTime until);
    // One of a fleet: the first start after a hold comes at a random point within one
    // spacing of its end, so workers held together do not all ask at the same instant.
    void SpreadHolds(std::uint64_t seed) { FSpread = seed | 1; }
    // A fleet of workers shares the site's rate: this worker's share of what the fleet
    // learned replaces its own rate, and from then on the fleet alone probes upward; a cap
    // the fleet was given (its part of it) holds whatever the rate; 0: none.
    void SetFleetRate(double share);
    // The fleet cut its rate: answers to requests already on their way were asked at the old
    // pace and cut nothing more.
    void FleetCut() { FCutSerial = FNextSerial; }
    void SetCap(double rate) { FCap = rate > 0 ? std::max(rate, LowestRate) : 0; }
    // How often a busy answer cut the pace so far.
    int Cuts() const { return FCuts; }

    // Good answers per minute over the last minute (or the time since the first start,
    // when shorter).
    int PagesPerMinute() const;
    // Good answers per second over the last few seconds: what the site accepts now.
    double AcceptedRate() const;
    // Requests per second the site took lately, those on their way counted as taken: what a
    // fleet adds up when one of it is turned away.
    double TakenRate() const { return AcceptedBefore(TTicket{FNextSerial, FNow()}); }

private:
    void Ended();
    void Cut(TTicket busy, double factor);
    double StartRate() const; // 0: no spacing by rate
    TClock::duration Spacing() const;

    int FLimit;
    double FMaxRate;
    TNow FNow;
    int FWindow;
    int FInFlight = 0;
    bool FSlowStart = true;
    bool FDown = false;
    bool FFleet = false; // the rate is the fleet's share
    bool FClimb = false; // the rate is a guess from the first requests, climbing until turned away
    int FGoodCount = 0;  // in a row toward the next step, after the slow start
    int FWindowBeforeDown = 0;
    double FRate = 0;
    double FCap = 0;
    int FCuts = 0;
    double FLastTaken = 0;          // what the site took when it last turned a request away
    double FCutLevel = 0;           // the rate the last cut set
    std::optional<TTime> FLastBusy; // when the request the last cut answered went out
    std::uint64_t FNextSerial = 0;
    std::uint64_t FCutSerial = 0; // requests from this serial on went out after the last cut
    std::optional<TTime> FSlot;   // when the last start was due
    std::optional<TTime> FFirstStart;
    std::optional<TTime> FMeasureFrom; // the first start after the last hold
    std::optional<TTime> FHoldUntil;
    TClock::duration FHoldSpread{}; // this worker's delay after the hold ends
    std::uint64_t FSpread = 0;      // the spread's random state; 0: not one of a fleet
    std::optional<TTime> FLastCut;
    std::optional<TTime> FLastGood;
    std::optional<TClock::duration> FAnswerTime; // smoothed, of good answers
    std::deque<TTime> FGoodTimes;                // when good answers came, the last minute
    enum class TAnswer { None, Good, Busy };
    struct TSent {
        TTime Start;
        std::uint64_t Serial;
        TAnswer Answer;
        double Pace; // the start rate then; 0: none
    };
    std::deque<TSent> FSent; // the last few seconds' requests, in the order they went out
    void Answered(TTicket ticket, TAnswer answer);
    double AcceptedBefore(TTicket busy) const;
    // How many in flight a start rate needs; only once an answer time is known.
    int WindowFor(double rate) const;
    // Requests sent from then until the busy one, other than those turned away too.
    int TakenSince(TTime from, TTicket busy) const;
};

// Why pages in flight and a cap on requests per second cannot be kept: empty when they
// can. The same check serves the command line, Config.ini and the window.
QString PaceSettingsRefusal(int parallel, double maxRate);
// A cap on requests per second as typed: a number from LowestRate to HighestRate, or 0 for
// none. Throws std::invalid_argument carrying the message for the user.
double ParseMaxRate(const QString& text);

// The pace on the progress line and the status bar: "并发 8 | 每分钟 960 页".
QString PaceText(int inFlight, int pagesPerMinute);
