/*
 * Checks the demo directory's request limit: how its setting is read from text, when its token
 * bucket lets a request through, and what is sent to one turned away. The bucket is given each
 * moment as an argument, so the tests run through seconds without waiting.
 */
#include "tools/demo-directory/DemoRateLimit.h"
#include "tools/demo-directory/DemoResponder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

struct ParseCase {
    const char* text;
    DemoRateLimitSetting expected;
};

TEST(DemoRateLimit, ParsesRateAndBurst) {
    // Without a burst the rate is used, rounded up to a whole number: 2.5 gives 3 and 0.5 gives 1.
    const ParseCase cases[] = {
        {"20", {20, 20}},  {"20:5", {20, 5}},   {"2.5", {2.5, 3}},
        {"0.5", {0.5, 1}}, {" 8 : 2 ", {8, 2}}, {"1:100", {1, 100}},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParseDemoRateLimit(QString::fromUtf8(c.text)), c.expected) << c.text;
    for (const char* bad :
         {"", "0", "-1", "x", "20:", "20:0", "20:-2", "20:1.5", "1:2:3", "inf", "nan", "1e7"})
        EXPECT_THROW(ParseDemoRateLimit(QString::fromUtf8(bad)), std::invalid_argument) << bad;
}

struct Take {
    // Counted from the start of the case, in rising order.
    std::chrono::milliseconds at;
    bool passes;
};

struct BucketCase {
    const char* what;
    DemoRateLimitSetting setting;
    std::vector<Take> takes;
};

TEST(DemoRateLimit, TokenBucketOverAllRequests) {
    // In the last case two tokens go at 0 ms. At two a second, 250 ms bring back half a token and
    // the request fails; at 500 ms one is whole and passes.
    const BucketCase cases[] = {
        {"a full burst, then nothing until a token is back",
         {1, 3},
         {{0ms, true},
          {0ms, true},
          {0ms, true},
          {0ms, false},
          {999ms, false},
          {1000ms, true},
          {1500ms, false}}},
        {"tokens pile up to the burst only",
         {1, 3},
         {{0ms, true}, {10s, true}, {10s, true}, {10s, true}, {10s, false}}},
        {"20 a second, one at once: 50 ms apart",
         {20, 1},
         {{0ms, true}, {30ms, false}, {50ms, true}, {60ms, false}, {100ms, true}}},
        {"a request turned away takes no token",
         {1, 1},
         {{0ms, true}, {900ms, false}, {1000ms, true}}},
        {"half a token is not a token",
         {2, 2},
         {{0ms, true}, {0ms, true}, {250ms, false}, {500ms, true}, {750ms, false}}},
    };
    for (const BucketCase& c : cases) {
        const auto start = DemoRateLimit::Clock::time_point{} + 1h;
        // Each case gets a new bucket, which starts full.
        DemoRateLimit limit(c.setting, start);
        int n = 0;
        for (const Take& take : c.takes)
            EXPECT_EQ(limit.take(start + take.at), take.passes)
                << c.what << ": request " << ++n << " at " << take.at.count() << " ms";
    }
}

TEST(DemoRateLimit, OverTheLimitIs429WithRetryAfterOne) {
    const DemoResponse response = DemoOverRateResponse();
    EXPECT_EQ(response.status, 429);
    EXPECT_EQ(response.retryAfter, QByteArray("1"));
    EXPECT_TRUE(response.head().contains("\r\nRetry-After: 1\r\n"));
    EXPECT_FALSE(response.body.contains("friendList"));
}

} // namespace
