#pragma once

#include <QString>

#include <chrono>

struct DemoResponse;

// "--rate-limit R[:BURST]": R requests a second over all clients, up to BURST at once.
struct DemoRateLimitSetting {
    double perSecond = 0; // 0: no limit
    int burst = 0;

    bool operator==(const DemoRateLimitSetting&) const = default;
};

// "R" or "R:BURST" (R a number above 0, BURST a whole number from 1; without it, one
// second's worth, at least 1); throws std::invalid_argument.
DemoRateLimitSetting ParseDemoRateLimit(const QString& text);

// A token bucket, full at the start: each request takes a token; tokens come back at the
// rate, up to the burst. A request turned away takes none.
class DemoRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    DemoRateLimit(const DemoRateLimitSetting& setting, Clock::time_point start);

    // True when the request may go on, false when it is over the limit.
    bool take(Clock::time_point now);

private:
    DemoRateLimitSetting setting_;
    double tokens_;
    Clock::time_point last_;
};

// The answer to a request over the limit: 429 with "Retry-After: 1", at once.
DemoResponse DemoOverRateResponse();
