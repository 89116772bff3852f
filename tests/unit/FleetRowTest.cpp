#include "search/FleetPace.h"
#include "search/PaceController.h"
#include "tests/unit/BucketSite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

using TTime = TPaceController::TTime;
using TTicket = TPaceController::TTicket;

// What the fleet's row becomes after one report, a table of cases.
TEST(FleetRow, CutsOncePerOvershootAndGrowsWithTime) {
    struct Case {
        const char* what;
        TFleetRow row;
        TFleetReport report;
        double now;
        double rate;  // after
        qint64 epoch; // after
    };
    const Case cases[] = {
        {"never turned away: no rate", {}, {false, 0, 30}, 10, 0, 0},
        {"the first cut: just under what the fleet took", {}, {true, 0, 20}, 10, 19, 1},
        {"a later cut: under what it took", {20, 3, 5, 9, 18}, {true, 3, 18}, 10, 17.1, 4},
        {"a later cut: under the rate when the fleet took more",
         {20, 3, 5, 9, 18},
         {true, 3, 30},
         10,
         19,
         4},
        {"a cut never halves the rate at once", {20, 3, 5, 9, 18}, {true, 3, 2}, 10, 10, 4},
        {"a worker that had not seen the last cut cuts nothing",
         {19, 4, 9.8, 9.8, 21},
         {true, 3, 5},
         10,
         19,
         4},
        {"the first overshoot told again, with more of it seen",
         {10, 1, 9.5, 9.5, 0},
         {true, 0, 20},
         10,
         19,
         1},
        {"the first overshoot told again, with less of it seen",
         {19, 1, 9.5, 9.5, 0},
         {true, 0, 10},
         10,
         19,
         1},
        {"a cut stays: a report right after it restores nothing",
         {19, 4, 10, 10, 21},
         {false, 4, 30},
         10,
         19,
         4},
        {"no growth while the fleet uses little of its rate",
         {20, 4, 0, 9, 21},
         {false, 4, 10},
         10,
         20,
         4},
        {"after the first cut it regains quickly", {10, 1, 0, 9, 0}, {false, 1, 10}, 10, 11, 1},
        {"back quickly to near the level last taken",
         {10, 2, 0, 9, 20},
         {false, 2, 10},
         10,
         10.4,
         2},
        {"slowly past it", {20, 2, 9, 9, 20}, {false, 2, 20}, 10, 20 * (1 + 0.004 * 1.01), 2},
        {"a long quiet spell grows it by two seconds' worth at most",
         {10, 1, 0, 0, 0},
         {false, 1, 10},
         100,
         12,
         1},
        {"never over the highest rate",
         {999, 1, 0, 9, 0},
         {false, 1, 999},
         10,
         TPaceController::HighestRate,
         1},
    };
    for (const Case& c : cases) {
        const TFleetRow after = NextFleetRow(c.row, c.report, c.now);
        EXPECT_NEAR(after.Rate, c.rate, 1e-9) << c.what;
        EXPECT_EQ(after.Epoch, c.epoch) << c.what;
        if (after.Epoch != c.row.Epoch) {
            EXPECT_EQ(after.CutAt, c.now) << c.what;
        }
    }
}

struct FleetFigures {
    double seconds = 0;
    int requests = 0;
    int busy = 0;
};

// Workers reading one site from a shared pool of pages, each with its own pace, syncing with
// the fleet's row twice a second (and before the first request) as a worker does through the
// queue: a heartbeat with what the site took from it, the row moved by NextFleetRow, the
// worker's share and the fleet's hold taken back.
FleetFigures FleetSweep(int workers, BucketSite site, int pages, bool spread) {
    TTime now = TTime{} + 1000h;
    const TTime start = now;
    const auto seconds = [&](TTime t) { return std::chrono::duration<double>(t - start).count(); };
    struct Worker {
        std::unique_ptr<TPaceController> pace;
        std::set<int> ready;
        int held = 0;
        TTime startAt;
        TTime nextSync;
        bool started = false;
        int cutsTold = 0;
        qint64 epoch = 0;
        double taken = 0;
        TTime seen;
    };
    std::mt19937 random(7);
    std::vector<Worker> fleet(workers);
    for (Worker& w : fleet) {
        w.pace = std::make_unique<TPaceController>(16, 0, [&now] { return now; });
        if (spread)
            w.pace->SpreadHolds(random());
        w.startAt = w.nextSync = now + std::chrono::milliseconds(random() % 60);
    }
    TFleetRow row;
    std::optional<TTime> hold;
    const auto sync = [&](Worker& w) {
        const bool cut = w.pace->Cuts() != w.cutsTold;
        w.cutsTold = w.pace->Cuts();
        if (const auto held = w.pace->HeldUntil(); held && (!hold || *held > *hold))
            hold = held;
        w.taken = w.pace->TakenRate();
        w.seen = now;
        int active = 0;
        double taken = 0;
        for (const Worker& o : fleet)
            if (o.started && now - o.seen < 5s) {
                ++active;
                taken += o.taken;
            }
        row = NextFleetRow(row, TFleetReport{cut, w.epoch, taken}, seconds(now));
        if (row.Epoch != w.epoch) {
            w.pace->FleetCut();
            w.epoch = row.Epoch;
        }
        if (active > 1)
            w.pace->StartWithOne();
        w.pace->SetFleetRate(row.Rate / std::max(1, active));
        if (hold && *hold > now)
            w.pace->HoldUntil(*hold);
        w.nextSync = now + 500ms;
    };
    struct Sent {
        int worker;
        TTicket ticket;
        bool taken;
        int page;
    };
    std::multimap<TTime, Sent> inFlight;
    std::multimap<TTime, std::pair<int, int>> retries;
    int pool = 0, left = pages;
    FleetFigures f;
    while (left > 0 && now - start < 3600s) {
        for (int i = 0; i < workers; ++i) {
            Worker& w = fleet[i];
            if (now < w.startAt)
                continue;
            while (w.held < 16 && pool < pages) {
                w.ready.insert(pool++);
                ++w.held;
            }
            if (!w.started && w.held) {
                w.started = true;
                sync(w);
            }
            if (now >= w.nextSync)
                sync(w);
            while (!w.ready.empty() && w.pace->MayStart()) {
                const int page = *w.ready.begin();
                w.ready.erase(w.ready.begin());
                const TTicket ticket = w.pace->Started();
                const bool taken = site.Take(now);
                ++f.requests;
                f.busy += taken ? 0 : 1;
                inFlight.insert({now + (taken ? site.latency : 1ms), {i, ticket, taken, page}});
            }
        }
        TTime next = now + 10s;
        if (!inFlight.empty())
            next = std::min(next, inFlight.begin()->first);
        if (!retries.empty())
            next = std::min(next, retries.begin()->first);
        for (const Worker& w : fleet) {
            next = std::min(next, now < w.startAt ? w.startAt : w.nextSync);
            if (const auto at = w.pace->NextStart(); at && !w.ready.empty())
                next = std::min(next, *at);
        }
        now = std::max(next, now + 1us);
        while (!retries.empty() && retries.begin()->first <= now) {
            fleet[retries.begin()->second.first].ready.insert(retries.begin()->second.second);
            retries.erase(retries.begin());
        }
        while (!inFlight.empty() && inFlight.begin()->first <= now) {
            const Sent s = inFlight.begin()->second;
            inFlight.erase(inFlight.begin());
            if (s.taken) {
                fleet[s.worker].pace->Good(s.ticket);
                --fleet[s.worker].held;
                --left;
            } else {
                fleet[s.worker].pace->Busy(s.ticket, 1);
                retries.insert({now + 1s, {s.worker, s.page}});
            }
        }
    }
    f.seconds = seconds(now);
    return f;
}

// Workers of a fleet behind one limit settle near it with few requests turned away, however
// many they are. The fleet's holds end at one instant for every worker: without the spread,
// their first requests after a hold arrive together, are turned away together, and each
// such round brings the next hold.
TEST(FleetRow, AFleetBehindOneLimitSharesIt) {
    for (const int workers : {2, 4, 8}) {
        const FleetFigures f = FleetSweep(workers, BucketSite(20, 4, 200ms), 1200, true);
        EXPECT_GE(1200 / f.seconds, 0.8 * 20) << workers << " workers";
        EXPECT_LE(double(f.busy) / f.requests, 0.03)
            << workers << " workers: " << f.busy << " of " << f.requests;
    }
    const FleetFigures together = FleetSweep(8, BucketSite(20, 4, 200ms), 1200, false);
    EXPECT_GT(double(together.busy) / together.requests, 0.1);
}

// Paces held together start again at different points within one spacing of the hold's end,
// each the same whenever it is asked; a pace of no fleet starts as the hold ends.
TEST(FleetRow, HeldWorkersStartAgainSpreadOverASpacing) {
    TTime now = TTime{} + 1000h;
    const TTime until = now + 1s;
    std::set<TTime::rep> starts;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        TPaceController pace(16, 0, [&now] { return now; });
        pace.SpreadHolds(seed * 0x9E3779B97F4A7C15ULL);
        pace.SetFleetRate(2.5); // one start every 400 ms
        pace.HoldUntil(until);
        const auto at = pace.NextStart();
        ASSERT_TRUE(at);
        EXPECT_GE(*at, until);
        EXPECT_LT(*at, until + 400ms);
        pace.HoldUntil(until); // the same hold told again moves nothing
        EXPECT_EQ(pace.NextStart(), at);
        starts.insert(at->time_since_epoch().count());
    }
    EXPECT_GE(starts.size(), 6u);
    TPaceController alone(16, 0, [&now] { return now; });
    alone.SetFleetRate(2.5);
    alone.HoldUntil(until);
    EXPECT_EQ(alone.NextStart(), until);
}

} // namespace
