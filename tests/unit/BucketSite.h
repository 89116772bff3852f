#pragma once

#include "search/PaceController.h"

#include <algorithm>
#include <chrono>
#include <optional>

// A site that counts requests in a token bucket: `rate` a second, up to `burst` at once. A
// request over it is answered 429 with Retry-After: 1 at once; the others after `latency`.
// The rate may change at a given time, as a site's operator may change it mid-run.
struct BucketSite {
    using TTime = TPaceController::TTime;
    BucketSite(double rate, double burst, std::chrono::milliseconds latency,
               TTime changeAt = TTime::max(), double rateAfter = 0)
        : rate(rate), burst(burst), latency(latency), changeAt(changeAt), rateAfter(rateAfter) {}
    double rate;
    double burst;
    std::chrono::milliseconds latency;
    TTime changeAt;
    double rateAfter;

    double tokens = 0;
    std::optional<TTime> last;

    bool Take(TTime now) {
        if (now >= changeAt)
            rate = rateAfter;
        tokens = last ? std::min(burst,
                                 tokens + std::chrono::duration<double>(now - *last).count() * rate)
                      : burst;
        last = now;
        if (tokens < 1)
            return false;
        tokens -= 1;
        return true;
    }
};
