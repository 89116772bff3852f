#include "search/PaceController.h"

#include "tests/unit/BucketSite.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

using TTime = TPaceController::TTime;
using TTicket = TPaceController::TTicket;

// A clock the test moves by hand.
struct FakeClock {
    TTime now = TTime{} + 1000h;
    TPaceController::TNow source() {
        return [this] { return now; };
    }
};

struct Figures {
    double seconds = 0; // from the first start to the last page read
    int pages = 0;      // read in the window measured
    int requests = 0;   // sent in the window measured
    int busy = 0;       // of them answered 429
    double PagesPerSecond(double span) const { return pages / span; }
    double BusyShare() const { return requests ? double(busy) / requests : 0; }
};

// Reads `pages` pages from the site as the fetcher does: in page order, as the pace allows,
// a page turned away asked again after its Retry-After. The figures count what happened
// between `from` and `to` seconds into the run (all of it by default).
Figures Sweep(TPaceController& pace, FakeClock& clock, BucketSite& site, int pages, double from = 0,
              double to = 1e9) {
    struct InFlight {
        int page;
        TTicket ticket;
        bool taken;
    };
    const TTime start = clock.now;
    const auto inWindow = [&](TTime t) {
        const double s = std::chrono::duration<double>(t - start).count();
        return s >= from && s < to;
    };
    std::set<int> ready;
    for (int p = 0; p < pages; ++p)
        ready.insert(p);
    std::multimap<TTime, int> retries;
    std::multimap<TTime, InFlight> inFlight;
    Figures f;
    int left = pages;
    while (left > 0) {
        while (!retries.empty() && retries.begin()->first <= clock.now) {
            ready.insert(retries.begin()->second);
            retries.erase(retries.begin());
        }
        while (!ready.empty() && pace.MayStart()) {
            const int p = *ready.begin();
            ready.erase(ready.begin());
            const TTicket ticket = pace.Started();
            const bool taken = site.Take(clock.now);
            inFlight.insert({clock.now + (taken ? site.latency : 1ms), {p, ticket, taken}});
            if (inWindow(clock.now)) {
                ++f.requests;
                f.busy += taken ? 0 : 1;
            }
        }
        TTime next = clock.now + 10s;
        if (!inFlight.empty())
            next = std::min(next, inFlight.begin()->first);
        if (!retries.empty())
            next = std::min(next, retries.begin()->first);
        if (const auto at = pace.NextStart(); !ready.empty() && at)
            next = std::min(next, *at);
        clock.now = std::max(next, clock.now + 1us);
        while (!inFlight.empty() && inFlight.begin()->first <= clock.now) {
            const InFlight i = inFlight.begin()->second;
            inFlight.erase(inFlight.begin());
            if (i.taken) {
                pace.Good(i.ticket);
                --left;
                f.pages += inWindow(clock.now) ? 1 : 0;
            } else {
                pace.Busy(i.ticket, 1);
                retries.insert({clock.now + 1s, i.page});
            }
        }
    }
    f.seconds = std::chrono::duration<double>(clock.now - start).count();
    return f;
}

struct BucketCase {
    double rate;
    double burst;
    std::chrono::milliseconds latency;
};

// A first run against a fresh site, then a run started from what it learned, against the
// same site fresh again a minute later.
struct TwoRuns {
    Figures one;
    TLearnedPace learned;
    Figures two;
};

TwoRuns FirstAndRemembered(const BucketCase& c, int pages) {
    FakeClock clock;
    TPaceController first(16, 0, clock.source());
    BucketSite site{c.rate, c.burst, c.latency};
    TwoRuns runs;
    runs.one = Sweep(first, clock, site, pages);
    runs.learned = first.Learned();
    clock.now += 60s;
    TPaceController second(16, 0, clock.source());
    second.Seed(runs.learned);
    BucketSite fresh{c.rate, c.burst, c.latency};
    runs.two = Sweep(second, clock, fresh, pages);
    return runs;
}

// Settled, the pace asks a rate-limited site for at least 90 % of what it allows, and at
// most 2 % of the requests are turned away: it learns the rate the site takes instead of
// halving and growing back in a sawtooth.
TEST(PaceController, SettlesJustUnderASitesRateLimit) {
    const BucketCase cases[] = {
        {20, 4, 200ms}, {5, 1, 200ms}, {50, 10, 200ms},
        {20, 4, 20ms},  {2, 2, 600ms}, {100, 5, 50ms},
    };
    for (const BucketCase& c : cases) {
        FakeClock clock;
        TPaceController pace(16, 0, clock.source());
        BucketSite site{c.rate, c.burst, c.latency};
        const int pages = static_cast<int>(c.rate * 200);
        const Figures f = Sweep(pace, clock, site, pages, 60, 180);
        const double rate = f.PagesPerSecond(120);
        EXPECT_GE(rate, 0.9 * c.rate) << c.rate << "/s, burst " << c.burst;
        EXPECT_LE(rate, 1.02 * c.rate) << c.rate << "/s, burst " << c.burst;
        EXPECT_LE(f.BusyShare(), 0.02)
            << c.rate << "/s, burst " << c.burst << ": " << f.busy << " of " << f.requests;
    }
}

// A first run learns the limit with one overshoot: it takes little longer than the limit's
// own time, and a second run started from what it learned comes closer still.
TEST(PaceController, AFirstRunLearnsTheLimitAndTheNextStartsFromIt) {
    const BucketCase cases[] = {{20, 4, 200ms}, {5, 1, 200ms}, {50, 10, 200ms}};
    for (const BucketCase& c : cases) {
        const auto [one, learned, two] = FirstAndRemembered(c, 100);
        const double own = 100 / c.rate;
        EXPECT_LE(one.seconds, own + 3.5) << c.rate << "/s";
        EXPECT_LE(one.busy, 2) << c.rate << "/s";
        EXPECT_GE(learned.Rate, 0.9 * c.rate) << c.rate << "/s";
        EXPECT_LE(learned.Rate, 1.1 * c.rate) << c.rate << "/s";
        EXPECT_LE(two.seconds, own * 1.12 + 0.3) << c.rate << "/s";
        EXPECT_LE(two.busy, 1) << c.rate << "/s";
    }
}

// A site whose burst allowance makes the climb look faster than the site is: the first cut
// aims too high, and each overshoot after it comes right after the hold. The pace cuts deep
// when the site turns it away again before it grew past the last cut, so it is not turned
// away hold after hold, a few per cent at a time, and what it learns is the site's rate.
// A remembered window without a learned rate starts spread, not as one burst.
TEST(PaceController, ABurstAllowanceDoesNotMisleadThePace) {
    const struct {
        BucketCase site;
        double learnedAtLeast; // of the rate; 0: none learned, nothing turned away
    } cases[] = {
        {{10, 10, 200ms}, 0.9}, {{20, 20, 50ms}, 0.85}, {{5, 4, 50ms}, 0.9},
        {{3, 2, 200ms}, 0.9},   {{10, 4, 50ms}, 0.9},   {{100, 5, 200ms}, 0},
    };
    for (const auto& [c, learnedAtLeast] : cases) {
        const auto [one, learned, two] = FirstAndRemembered(c, static_cast<int>(c.rate * 20));
        EXPECT_LE(one.BusyShare(), 0.07)
            << c.rate << "/s, burst " << c.burst << ": " << one.busy << " of " << one.requests;
        EXPECT_GE(learned.Rate, learnedAtLeast * c.rate) << c.rate << "/s, burst " << c.burst;
        EXPECT_LE(learned.Rate, 1.1 * c.rate) << c.rate << "/s, burst " << c.burst;
        EXPECT_LE(two.busy, 1) << c.rate << "/s, burst " << c.burst;
    }
}

// A site without a burst allowance turns away the second of the first two requests before
// anything is answered, so the first cut is a guess. The pace climbs from it until the site
// says no, instead of probing up from it slowly for the rest of the run, and learns the rate.
TEST(PaceController, ASiteWithoutABurstAllowanceIsClimbedTo) {
    const BucketCase cases[] = {{10, 1, 200ms}, {20, 1, 200ms}, {50, 1, 200ms}, {20, 1, 50ms}};
    for (const BucketCase& c : cases) {
        // 20 s of pages at the limit.
        const auto [one, learned, two] = FirstAndRemembered(c, static_cast<int>(c.rate * 20));
        EXPECT_LE(one.seconds, 20 * 1.5) << c.rate << "/s, " << c.latency.count() << " ms";
        EXPECT_LE(one.BusyShare(), 0.02) << c.rate << "/s: " << one.busy << " of " << one.requests;
        EXPECT_GE(learned.Rate, 0.9 * c.rate) << c.rate << "/s";
        EXPECT_LE(learned.Rate, 1.0 * c.rate) << c.rate << "/s";
        EXPECT_LE(two.seconds, 20 * 1.12 + 0.3) << c.rate << "/s";
        EXPECT_LE(two.busy, 1) << c.rate << "/s";
    }
    // The same when the site answers the refusal no sooner than the page: the second of
    // the first two requests was turned away, whichever answer came first.
    {
        FakeClock clock;
        TPaceController pace(16, 0, clock.source());
        const TTicket page = pace.Started();
        const TTicket refused = pace.Started();
        clock.now += 200ms;
        pace.Good(page);
        pace.Busy(refused);
        const double guess = pace.Rate();
        for (int i = 0; i < 20; ++i) {
            clock.now = *pace.NextStart();
            const TTicket t = pace.Started();
            clock.now += 200ms;
            pace.Good(t);
        }
        EXPECT_GT(pace.Rate(), 2 * guess) << "from " << guess;
    }
    // The guess climbs only while it is what spaces the starts: under a cap of 2/s the site
    // is never asked at more, and a rate it was never asked at is not what is remembered.
    {
        FakeClock clock;
        TPaceController capped(16, 2, clock.source());
        const TTicket first = capped.Started();
        clock.now = *capped.NextStart();
        capped.Busy(capped.Started()); // turned away once before any answer, no Retry-After
        capped.Good(first);
        for (int i = 0; i < 100; ++i) {
            clock.now = *capped.NextStart();
            const TTicket t = capped.Started();
            clock.now += 100ms;
            capped.Good(t);
        }
        EXPECT_LE(capped.Learned().Rate, 2 * 1.05);
    }
}

// Without a limit the window grows by one per good answer, from 2 to the limit, and a
// remembered window starts where the last run ended.
TEST(PaceController, WithoutALimitTheWindowGrowsToTheLimit) {
    struct Case {
        int limit;
        int goodAnswers;
        int window;
    };
    const Case cases[] = {{16, 0, 2},   {16, 1, 3}, {16, 6, 8}, {16, 14, 16},
                          {16, 40, 16}, {4, 10, 4}, {1, 0, 1},  {1, 5, 1}};
    for (const Case& c : cases) {
        FakeClock clock;
        TPaceController pace(c.limit, 0, clock.source());
        for (int i = 0; i < c.goodAnswers; ++i)
            pace.Good(pace.Started());
        EXPECT_EQ(pace.Window(), c.window) << c.limit << ", " << c.goodAnswers;
        EXPECT_EQ(pace.Rate(), 0);
    }
    FakeClock clock;
    TPaceController site(16, 0, clock.source());
    BucketSite open{1e6, 1e6, 200ms};
    Sweep(site, clock, open, 200);
    EXPECT_EQ(site.Learned(), (TLearnedPace{0, 16}));
    // The remembered window's first starts are spread, not sent as one burst: before any
    // answer says how long answers take, at least 10 ms apart.
    TPaceController next(16, 0, clock.source());
    next.Seed(site.Learned());
    const TTime seeded = clock.now;
    for (int i = 0; i < 16; ++i) {
        const auto at = next.NextStart();
        ASSERT_TRUE(at) << i;
        EXPECT_EQ(*at - seeded, i * 10ms) << i;
        clock.now = *at;
        next.Started();
    }
    clock.now += 1s;
    EXPECT_FALSE(next.MayStart());
    // Learned on a run with more in flight, kept within this run's limit.
    TPaceController smaller(4, 0, clock.source());
    smaller.Seed(site.Learned());
    EXPECT_EQ(smaller.Window(), 4);
}

// A site whose limit changes while the pace runs: lowered, the pace follows within seconds;
// raised, it finds the new rate within two minutes.
TEST(PaceController, FollowsALimitThatChangesMidRun) {
    for (const double after : {10.0, 40.0}) {
        FakeClock clock;
        TPaceController pace(16, 0, clock.source());
        BucketSite site{20, 4, 200ms, clock.now + 60s, after};
        const Figures f =
            Sweep(pace, clock, site, static_cast<int>(20 * 60 + after * 180), 180, 210);
        EXPECT_GE(f.PagesPerSecond(30), 0.85 * after) << "to " << after;
        EXPECT_LE(f.BusyShare(), 0.03) << "to " << after;
    }
}

struct HoldCase {
    const char* what;
    std::vector<std::pair<std::chrono::milliseconds, std::optional<qint64>>> busyAnswers;
    std::chrono::milliseconds held; // from the start of the case; 0: no hold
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
    };
    for (const HoldCase& c : cases) {
        FakeClock clock;
        const TTime start = clock.now;
        TPaceController pace(16, 0, clock.source());
        for (const auto& [at, seconds] : c.busyAnswers) {
            clock.now = start + at;
            pace.Busy(pace.Started(), seconds);
        }
        if (c.held == 0ms) {
            EXPECT_EQ(pace.HeldUntil(), std::nullopt) << c.what;
            continue;
        }
        ASSERT_TRUE(pace.HeldUntil().has_value()) << c.what;
        EXPECT_EQ(*pace.HeldUntil() - start, c.held) << c.what;
        ASSERT_TRUE(pace.NextStart().has_value()) << c.what;
        EXPECT_GE(*pace.NextStart() - start, c.held) << c.what;
        EXPECT_FALSE(pace.MayStart()) << c.what;
        // A page already on its way does not lift the hold; the hold ends on time.
        pace.Good(pace.Started());
        clock.now = start + c.held - 1ms;
        EXPECT_FALSE(pace.MayStart()) << c.what;
        clock.now = start + c.held + 10s;
        EXPECT_TRUE(pace.MayStart()) << c.what;
        EXPECT_EQ(pace.HeldUntil(), std::nullopt) << c.what;
    }
}

// A site that answers nothing (refused, reset, time-out) gets one request at a time until it
// answers again; the requests already on their way when it fell silent do not count.
TEST(PaceController, ASilentSiteGetsOneRequestAtATime) {
    FakeClock clock;
    TPaceController pace(16, 0, clock.source());
    for (int i = 0; i < 14; ++i)
        pace.Good(pace.Started());
    ASSERT_EQ(pace.Window(), 16);
    std::vector<TTicket> sent;
    for (int i = 0; i < 16; ++i)
        sent.push_back(pace.Started());
    pace.NoAnswer(sent[0]);
    EXPECT_TRUE(pace.Down());
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_TRUE(pace.Stale(sent[i]));
        pace.NoAnswer(sent[i]);
    }
    EXPECT_EQ(pace.InFlight(), 0);
    ASSERT_TRUE(pace.MayStart());
    const TTicket probe = pace.Started();
    EXPECT_FALSE(pace.Stale(probe));
    EXPECT_FALSE(pace.MayStart()); // one at a time
    pace.NoAnswer(probe);
    EXPECT_TRUE(pace.Down());
    // Answering again: growing from one as at the start.
    const TTicket back = pace.Started();
    pace.Good(back);
    EXPECT_FALSE(pace.Down());
    EXPECT_EQ(pace.Window(), 2);
    // What it had learned before it fell silent is what it remembers.
    EXPECT_EQ(pace.Learned().Window, 2);
    TPaceController silent(16, 0, clock.source());
    for (int i = 0; i < 14; ++i)
        silent.Good(silent.Started());
    silent.NoAnswer(silent.Started());
    EXPECT_EQ(silent.Learned().Window, 16);
    // A page that stalls alone while the site answers the others says nothing of the site.
    TPaceController answering(16, 0, clock.source());
    const TTicket stalled = answering.Started();
    clock.now += 1s;
    answering.Good(answering.Started());
    clock.now += 30s;
    answering.NoAnswer(stalled);
    EXPECT_FALSE(answering.Down());
    EXPECT_EQ(answering.Window(), 3);
}

TEST(PaceController, OtherFailuresLeaveThePaceAsItIs) {
    FakeClock clock;
    TPaceController pace(16, 0, clock.source());
    pace.Good(pace.Started());
    pace.Other(pace.Started());
    pace.Other(pace.Started());
    EXPECT_EQ(pace.Window(), 3);
    EXPECT_FALSE(pace.Down());
    EXPECT_EQ(pace.Rate(), 0);
    EXPECT_EQ(pace.InFlight(), 0);
}

struct RateCase {
    double maxRate;
    std::chrono::microseconds spacing;
};

TEST(PaceController, TheRateCapSpacesStarts) {
    const RateCase cases[] = {{4, 250ms}, {20, 50ms}, {0.5, 2000ms}, {1000, 1ms}};
    for (const RateCase& c : cases) {
        FakeClock clock;
        const TTime start = clock.now;
        TPaceController pace(16, c.maxRate, clock.source());
        ASSERT_EQ(pace.NextStart(), start) << c.maxRate << " per second: the first at once";
        pace.Other(pace.Started());
        EXPECT_EQ(*pace.NextStart() - start, c.spacing) << c.maxRate << " per second";
        clock.now = start + c.spacing - 1us;
        EXPECT_FALSE(pace.MayStart()) << c.maxRate << " per second";
        clock.now = start + c.spacing;
        EXPECT_TRUE(pace.MayStart()) << c.maxRate << " per second";
        // Woken a moment late, the next start keeps the beat; after a pause it is not made up.
        clock.now += std::min<std::chrono::microseconds>(c.spacing / 10, 1ms);
        pace.Other(pace.Started());
        EXPECT_EQ(*pace.NextStart() - start, 2 * c.spacing) << c.maxRate << " per second";
        clock.now += 1h;
        pace.Other(pace.Started());
        EXPECT_EQ(*pace.NextStart() - clock.now, c.spacing) << c.maxRate << " per second";
    }
    // A cap of one request at a time is kept too.
    FakeClock clock;
    TPaceController one(1, 2, clock.source());
    one.Good(one.Started());
    EXPECT_FALSE(one.MayStart());
    clock.now += 500ms;
    EXPECT_TRUE(one.MayStart());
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
    pace.Busy(pace.Started());
    pace.Other(pace.Started());
    EXPECT_EQ(pace.PagesPerMinute(), 0);
}

TEST(PaceController, PaceText) {
    EXPECT_EQ(PaceText(8, 960), QStringLiteral("并发 8 | 每分钟 960 页"));
    EXPECT_EQ(PaceText(0, 0), QStringLiteral("并发 0 | 每分钟 0 页"));
}

TEST(PaceController, RefusesSettingsNoRunCouldKeep) {
    const QString rateWords =
        QStringLiteral("每秒最多请求数应为 0 (不限) 或 1/3600 到 1000 之间的数, 而不是 ");
    const struct {
        int parallel;
        double maxRate;
        QString refusal;
    } cases[] = {
        {1, 0, {}},
        {16, 1000, {}},
        {8, 1.0 / 3600, {}},
        {8, 0.5, {}},
        {0, 0, QStringLiteral("同时请求页数应为 1 到 16, 而不是 0.")},
        {17, 0, QStringLiteral("同时请求页数应为 1 到 16, 而不是 17.")},
        {4, -1, rateWords + QStringLiteral("-1.")},
        {4, 1000.5, rateWords + QStringLiteral("1000.5.")},
        {4, 1e-9, rateWords + QStringLiteral("1e-09.")},
        {4, std::numeric_limits<double>::max(), rateWords + QStringLiteral("1.79769e+308.")},
        {4, std::numeric_limits<double>::quiet_NaN(), rateWords + QStringLiteral("nan.")},
        {4, std::numeric_limits<double>::infinity(), rateWords + QStringLiteral("inf.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaceSettingsRefusal(c.parallel, c.maxRate), c.refusal)
            << c.parallel << ", " << c.maxRate;
        if (c.refusal.isEmpty()) {
            EXPECT_NO_THROW(TPaceController(c.parallel, c.maxRate));
        } else {
            EXPECT_THROW(TPaceController(c.parallel, c.maxRate), std::invalid_argument);
        }
    }
}

TEST(PaceController, ReadsARateAsTyped) {
    const struct {
        const char* text;
        double rate; // -1: refused
    } cases[] = {
        {"0", 0},           {"20", 20},   {" 0.5 ", 0.5}, {"1000", 1000}, {"1e3", 1000},
        {"0.0003", 0.0003}, {"nan", -1},  {"inf", -1},    {"-inf", -1},   {"1e-12", -1},
        {"1e-9", -1},       {"1001", -1}, {"-2", -1},     {"fast", -1},   {"", -1},
        {"1e308", -1},      {"0x10", -1},
    };
    for (const auto& c : cases) {
        if (c.rate >= 0) {
            EXPECT_DOUBLE_EQ(ParseMaxRate(QString::fromUtf8(c.text)), c.rate) << c.text;
            continue;
        }
        try {
            ParseMaxRate(QString::fromUtf8(c.text));
            ADD_FAILURE() << "took " << c.text;
        } catch (const std::invalid_argument& e) {
            // Says what was typed, never a number three hundred digits long.
            EXPECT_LT(std::strlen(e.what()), 140u) << e.what();
            EXPECT_NE(std::string(e.what()).find("1/3600 到 1000"), std::string::npos);
        }
    }
}

} // namespace
