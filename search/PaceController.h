#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// How many page requests may be in flight and when the next may start: slow start from 2,
// halve on a busy sign, then grow by one per 10 good answers in a row; Retry-After holds
// back every new request; an optional cap on requests per second spaces the starts. Starts
// are also spread over the time a good answer takes, about a window's worth per answer time, so
// a server that counts requests per second sees a steady stream, not a burst per round:
// when it starts turning requests away, one is turned away, not the rest of the burst.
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
    static constexpr int GoodAnswersPerStep = 10;

    // limit: 1..MaxLimit requests in flight at most; maxRate: requests per second, 0 for no
    // cap. Throws std::invalid_argument for anything else.
    explicit TPaceController(int limit, double maxRate = 0, TNow now = &TClock::now);

    int Limit() const { return FLimit; }
    double MaxRate() const { return FMaxRate; }
    // How many may be in flight now.
    int Window() const { return FWindow; }
    int InFlight() const { return FInFlight; }
    bool SlowStart() const { return FSlowStart; }

    // When the next request may start (now or later, for Retry-After or the rate cap);
    // none while the window is full. A page's own retry is a new request like any other.
    std::optional<TTime> NextStart() const;
    bool MayStart() const;

    // A request goes out now (whether or not MayStart said so).
    TTicket Started();
    // Its answer: a page read; a busy sign (429, 503, reset or refused connection, time-out)
    // with the seconds Retry-After asked for, if any; or neither (another failure, or the
    // request dropped), which leaves the pace as it is. Busy answers to requests that went
    // out before the last cut do not cut again: they were sent at the old pace.
    void Good(TTicket ticket);
    void Busy(TTicket ticket, std::optional<qint64> retryAfterSeconds = std::nullopt);
    void Other(TTicket ticket);

    // Good answers per minute over the last minute (or the time since the first start,
    // when shorter).
    int PagesPerMinute() const;

private:
    void Ended();

    int FLimit;
    double FMaxRate;
    TNow FNow;
    int FWindow;
    int FInFlight = 0;
    bool FSlowStart = true;
    int FGoodCount = 0; // toward the next doubling, or in a row toward the next step
    std::uint64_t FNextSerial = 0;
    std::uint64_t FCutSerial = 0; // requests from this serial on went out after the last cut
    std::optional<TTime> FLastStart;
    std::optional<TTime> FFirstStart;
    std::optional<TTime> FHoldUntil;
    std::optional<TClock::duration> FAnswerTime; // smoothed, of good answers
    std::deque<TTime> FGoodTimes;                // within the last minute
};

// The pace on the progress line and the status bar: "并发 8 | 每分钟 960 页".
QString PaceText(int inFlight, int pagesPerMinute);
