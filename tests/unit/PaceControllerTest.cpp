#include "search/PaceController.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using TTime = TPaceController::TTime;

// A clock the test moves by hand.
struct FakeClock {
    TTime now = TTime{} + 1000h;
    TPaceController::TNow source() {
        return [this] { return now; };
    }
};

// Plays a script on a controller: tokens like "4s" (start four), "2g" (the two oldest
// requests answer good), "b" (the oldest answers busy), "3o" (three answer otherwise).
void Play(TPaceController& pace, std::deque<TPaceController::TTicket>& outstanding,
          const std::string& script) {
    size_t i = 0;
    while (i < script.size()) {
        if (script[i] == ' ') {
            ++i;
            continue;
        }
        int count = 0;
        while (i < script.size() && std::isdigit(static_cast<unsigned char>(script[i])))
            count = count * 10 + (script[i++] - '0');
        ASSERT_LT(i, script.size()) << script;
        const char action = script[i++];
        for (int n = 0; n < std::max(count, 1); ++n) {
            if (action == 's') {
                outstanding.push_back(pace.Started());
                continue;
            }
            ASSERT_FALSE(outstanding.empty()) << "no request left to answer in " << script;
            const TPaceController::TTicket ticket = outstanding.front();
            outstanding.pop_front();
            if (action == 'g')
                pace.Good(ticket);
            else if (action == 'b')
                pace.Busy(ticket);
            else if (action == 'o')
                pace.Other(ticket);
            else
                FAIL() << "bad action " << action << " in " << script;
        }
    }
}

struct WindowCase {
    const char* what;
    int limit;
    const char* script;
    int window;
    int inFlight;
};

TEST(PaceController, WindowGrowsAndShrinksAsTheAnswersSay) {
    const WindowCase cases[] = {
        {"starts at 2", 16, "", 2, 0},
        {"starts at the limit below 2", 1, "", 1, 0},
        {"half a round does not grow", 16, "2s g", 2, 1},
        {"a round of good answers doubles", 16, "2s 2g", 4, 0},
        {"doubling round by round", 16, "2s 2g 4s 4g 8s 8g", 16, 0},
        {"never past the limit", 16, "2s 2g 4s 4g 8s 8g 16s 16g 16s 16g", 16, 0},
        {"doubling stops at an odd limit", 5, "2s 2g 4s 4g", 5, 0},
        {"limit 3", 3, "2s 2g", 3, 0},
        {"a limit of 1 stays 1", 1, "s g s g s g", 1, 0},
        {"a busy first answer halves 2 to 1", 16, "2s b", 1, 1},
        {"never below 1", 16, "2s b g s b s b", 1, 0},
        {"a busy sign halves", 16, "2s 2g 4s 4g 8s b", 4, 7},
        {"the rest of the same burst does not halve again", 16, "2s 2g 4s 4g 8s 8b", 4, 0},
        {"a request sent after the cut halves again", 16, "2s 2g 4s 4g 8s 8b s b", 2, 0},
        {"after a busy sign: nine good answers are not enough", 16, "2s b g 8s 8g", 1, 0},
        {"after a busy sign: one more per ten good answers", 16, "2s b g 9s 9g", 2, 0},
        {"after a busy sign: twenty good answers, two more", 16, "2s b g 19s 19g", 3, 0},
        {"no more doubling after a busy sign", 16, "2s b g s g", 1, 0},
        {"a busy answer breaks the row", 16, "2s b g 5s 5g s b 9s 9g", 1, 0},
        {"ten in a row after the break", 16, "2s b g 5s 5g s b 10s 10g", 2, 0},
        {"a stale busy answer breaks the row too", 16, "2s 2g 4s 4g 8s b 5g b 5s 5g", 4, 1},
        {"growing by one stops at the limit", 2, "2s b g 9s 9g 20s 20g", 2, 0},
        {"other answers neither grow nor cut", 16, "2s 2o 2s 2o", 2, 0},
        {"other answers do not break a round", 16, "2s g o s g", 4, 0},
        {"other answers do not break a row", 16, "2s b g 5s 5g 3s 3o 4s 4g", 2, 0},
        {"a full window is full", 16, "2s", 2, 2},
    };
    for (const WindowCase& c : cases) {
        FakeClock clock;
        TPaceController pace(c.limit, 0, clock.source());
        std::deque<TPaceController::TTicket> outstanding;
        Play(pace, outstanding, c.script);
        EXPECT_EQ(pace.Window(), c.window) << c.what << ": " << c.script;
        EXPECT_EQ(pace.InFlight(), c.inFlight) << c.what << ": " << c.script;
        EXPECT_EQ(pace.MayStart(), c.inFlight < c.window) << c.what << ": " << c.script;
    }
}

// A server that takes `capacity` requests at a time and turns the rest away as busy; each
// round every request sent gets its answer. Once settled, the window never passes the
// capacity by more than the one step that finds it, and the halving after that step costs
// at most a third of what the server would take.
TEST(PaceController, SettlesAtWhatTheServerTakes) {
    for (const int capacity : {1, 3, 4, 8, 12}) {
        FakeClock clock;
        TPaceController pace(16, 0, clock.source());
        int good = 0;
        int busy = 0;
        int widest = 0;
        for (int round = 0; round < 400; ++round) {
            std::vector<TPaceController::TTicket> sent;
            while (pace.MayStart())
                sent.push_back(pace.Started());
            if (round >= 100)
                widest = std::max(widest, static_cast<int>(sent.size()));
            for (size_t i = 0; i < sent.size(); ++i) {
                const bool taken = static_cast<int>(i) < capacity;
                if (taken)
                    pace.Good(sent[i]);
                else
                    pace.Busy(sent[i]);
                if (round >= 100)
                    ++(taken ? good : busy);
            }
            clock.now += 200ms;
        }
        EXPECT_EQ(widest, capacity + 1) << "capacity " << capacity;
        EXPECT_GE(good / 300.0, 0.66 * capacity) << "capacity " << capacity;
        EXPECT_LE(busy, 0.1 * (good + busy))
            << "capacity " << capacity << ": " << busy << " busy of " << good + busy;
    }
}

struct HoldCase {
    const char* what;
    std::vector<std::pair<std::chrono::milliseconds, std::optional<qint64>>> busyAnswers;
    std::chrono::milliseconds nextStart; // from the start of the case
};

TEST(PaceController, RetryAfterHoldsBackEveryNewRequest) {
    const HoldCase cases[] = {
        {"no Retry-After, no hold", {{0ms, std::nullopt}}, 0ms},
        {"zero seconds, no hold", {{0ms, 0}}, 0ms},
        {"negative seconds, no hold", {{0ms, -5}}, 0ms},
        {"two seconds", {{0ms, 2}}, 2000ms},
        {"held from when it was answered", {{700ms, 2}}, 2700ms},
        {"a shorter one later does not shorten the hold", {{0ms, 5}, {1000ms, 1}}, 5000ms},
        {"a longer one later makes it longer", {{0ms, 1}, {500ms, 3}}, 3500ms},
        {"capped at the retry rule's longest wait", {{0ms, 100000}}, 300s},
        {"a hold that has passed holds nothing", {{0ms, 1}, {3000ms, std::nullopt}}, 3000ms},
    };
    for (const HoldCase& c : cases) {
        FakeClock clock;
        const TTime start = clock.now;
        TPaceController pace(16, 0, clock.source());
        for (const auto& [at, seconds] : c.busyAnswers) {
            clock.now = start + at;
            pace.Busy(pace.Started(), seconds);
        }
        ASSERT_TRUE(pace.NextStart().has_value()) << c.what;
        EXPECT_EQ(*pace.NextStart() - start, c.nextStart) << c.what;
        EXPECT_EQ(pace.MayStart(), c.nextStart <= clock.now - start) << c.what;
    }
}

TEST(PaceController, AHoldOutlastsGoodAnswersAndEndsOnTime) {
    FakeClock clock;
    const TTime start = clock.now;
    TPaceController pace(16, 0, clock.source());
    const auto first = pace.Started();
    const auto second = pace.Started();
    pace.Busy(first, 2);
    pace.Good(second); // a page already on its way does not lift the hold
    clock.now = start + 1999ms;
    EXPECT_FALSE(pace.MayStart());
    clock.now = start + 2000ms;
    EXPECT_TRUE(pace.MayStart());
}

struct RateCase {
    double maxRate;
    std::chrono::milliseconds spacing;
};

TEST(PaceController, TheRateCapSpacesStarts) {
    const RateCase cases[] = {{0, 0ms}, {4, 250ms}, {20, 50ms}, {0.5, 2000ms}, {1000, 1ms}};
    for (const RateCase& c : cases) {
        FakeClock clock;
        const TTime start = clock.now;
        TPaceController pace(16, c.maxRate, clock.source());
        ASSERT_EQ(pace.NextStart(), start) << c.maxRate << " per second: the first at once";
        pace.Started();
        clock.now += 1ms;
        const auto later = std::max<std::chrono::milliseconds>(c.spacing, 1ms);
        EXPECT_EQ(*pace.NextStart() - start, later) << c.maxRate << " per second";
        EXPECT_EQ(pace.MayStart(), c.spacing <= 1ms) << c.maxRate << " per second";
        clock.now = start + c.spacing;
        EXPECT_TRUE(pace.MayStart()) << c.maxRate << " per second";
    }
}

// Starts are spread over the time good answers take: four windows' worth per answer time
// while the window doubles, a fifth more than one after a busy sign. A server counting
// requests per second sees a stream, so only one request finds it full.
TEST(PaceController, StartsAreSpreadOverTheAnswerTime) {
    FakeClock clock;
    TPaceController pace(16, 0, clock.source());
    const auto a = pace.Started();
    const auto b = pace.Started();
    clock.now += 200ms;
    pace.Good(a);
    pace.Good(b); // a round of answers taking 200 ms: the window doubles to 4
    ASSERT_EQ(pace.Window(), 4);
    const auto third = pace.Started();
    const TTime first = clock.now;
    EXPECT_EQ(*pace.NextStart() - first, 12500us); // 200 ms / (4 * 4)
    clock.now = first + 12ms;
    EXPECT_FALSE(pace.MayStart());
    clock.now = first + 12500us;
    EXPECT_TRUE(pace.MayStart());

    // One slow answer moves the answer time an eighth of the way; a busy sign ends the
    // doubling and halves the window to 2.
    const auto slow = pace.Started();
    clock.now += 1000ms;
    pace.Good(slow);
    const auto busy = pace.Started();
    pace.Busy(busy);
    ASSERT_EQ(pace.Window(), 2);
    ASSERT_EQ(pace.InFlight(), 1);
    pace.Started();
    ASSERT_EQ(pace.InFlight(), 2);
    const auto answered = (200ms * 7 + 1000ms) / 8; // 300 ms
    EXPECT_EQ(answered, 300ms);
    EXPECT_EQ(pace.NextStart(), std::nullopt); // full
    pace.Other(third);
    EXPECT_EQ(*pace.NextStart() - clock.now, answered * 10 / (2 * 12)); // 300 ms / (2 * 1.2)
}

TEST(PaceController, TheLaterOfHoldAndRateCapWinsAndAFullWindowWaits) {
    FakeClock clock;
    const TTime start = clock.now;
    TPaceController pace(2, 1, clock.source());
    const auto first = pace.Started();
    clock.now = start + 100ms;
    pace.Busy(first, 3);
    EXPECT_EQ(*pace.NextStart() - start, 3100ms); // the hold, after the one-second spacing
    clock.now = start + 3100ms;
    pace.Started(); // window 1 after the cut: full
    EXPECT_EQ(pace.NextStart(), std::nullopt);
    EXPECT_FALSE(pace.MayStart());
}

TEST(PaceController, PagesPerMinuteOverTheLastMinute) {
    FakeClock clock;
    const TTime start = clock.now;
    TPaceController pace(16, 0, clock.source());
    EXPECT_EQ(pace.PagesPerMinute(), 0);
    // 16 pages a second for two minutes.
    for (int tick = 1; tick <= 120 * 16; ++tick) {
        pace.Good(pace.Started());
        clock.now = start + tick * 62500us;
        if (tick == 8) { // half a second in, 8 pages: reckoned over one second at least
            EXPECT_EQ(pace.PagesPerMinute(), 480);
        }
        if (tick == 30 * 16) { // over the time since the first start
            EXPECT_EQ(pace.PagesPerMinute(), 960);
        }
    }
    EXPECT_EQ(pace.PagesPerMinute(), 960);
    clock.now += 30s;
    EXPECT_EQ(pace.PagesPerMinute(), 480);
    clock.now += 31s;
    EXPECT_EQ(pace.PagesPerMinute(), 0);
    // Busy and other answers are no pages.
    pace.Busy(pace.Started());
    pace.Other(pace.Started());
    EXPECT_EQ(pace.PagesPerMinute(), 0);
}

TEST(PaceController, PaceText) {
    EXPECT_EQ(PaceText(8, 960), QStringLiteral("并发 8 | 每分钟 960 页"));
    EXPECT_EQ(PaceText(0, 0), QStringLiteral("并发 0 | 每分钟 0 页"));
}

TEST(PaceController, RefusesBadSettings) {
    struct Bad {
        int limit;
        double maxRate;
        const char* message;
    };
    const Bad cases[] = {
        {0, 0, "pages in flight must be 1 to 16, not 0"},
        {17, 0, "pages in flight must be 1 to 16, not 17"},
        {-1, 0, "pages in flight must be 1 to 16, not -1"},
        {4, -1, "requests per second must be 0 (no cap) or more, not -1.000000"},
        {4, std::numeric_limits<double>::quiet_NaN(), nullptr},
        {4, std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const Bad& c : cases) {
        try {
            TPaceController pace(c.limit, c.maxRate);
            ADD_FAILURE() << "accepted " << c.limit << ", " << c.maxRate;
        } catch (const std::invalid_argument& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    EXPECT_NO_THROW(TPaceController(1, 0));
    EXPECT_NO_THROW(TPaceController(16, 0.1));
}

} // namespace
