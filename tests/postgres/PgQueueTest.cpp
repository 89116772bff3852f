// The shared queue at scale: claims walk an index in queue order, planning leaves the
// planner its statistics, the counters behind status stay equal to a count of the jobs, and
// a queue an older build made is brought up to date where it is.

#include "PgTest.h"

#include "results/PgConnection.h"
#include "search/PgQueueStatements.h"
#include "search/PgSweepLedger.h"
#include "tests/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <barrier>
#include <functional>
#include <thread>
#include <tuple>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

TSweepDefinition Sweep(const QString& province, const QStringList& cities, int pages) {
    TSweepDefinition d;
    d.BaseUrl = U("http://127.0.0.1:1/");
    d.MailDomain = U("example.com");
    d.Province = province;
    d.AgeFrom = U("0");
    d.AgeTo = U("0");
    d.AllCities = cities.size() > 1;
    d.Cities = cities;
    d.PageCount = pages;
    return d;
}

QStringList Cities(int count) {
    QStringList cities;
    for (int i = 0; i < count; ++i)
        cities << QStringLiteral("城%1").arg(i);
    return cities;
}

QList<QStringList> Rows(int count) {
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("m%1").arg(i);
        rows << QStringList{name, U("昵称"), U("http://h/") + name, name + U("@x.com")};
    }
    return rows;
}

// (sweep, city index, page) of a job.
using TPlace = std::tuple<qint64, int, int>;

TPlace PlaceOf(const TSweepJob& job) {
    return {job.Sweep, job.CityIndex, job.Page};
}

// Per sweep and city: city, done, failed, waiting, under way, rows.
using TCityCount = std::tuple<qint64, QString, int, int, int, int, qint64>;

QList<TCityCount> StatusCounts(TPgSweepLedger& ledger) {
    QList<TCityCount> counts;
    for (const TSweepStatus& s : ledger.Status(0, true)) {
        for (const TCityJobs& c : s.Cities)
            counts << TCityCount{s.Id,           c.City,         c.Jobs.Done, c.Jobs.Failed,
                                 c.Jobs.Waiting, c.Jobs.Claimed, c.Jobs.Rows};
        // The sweep's totals are its cities'.
        TJobCounts sum;
        for (const TCityJobs& c : s.Cities) {
            sum.Done += c.Jobs.Done;
            sum.Failed += c.Jobs.Failed;
            sum.Waiting += c.Jobs.Waiting;
            sum.Claimed += c.Jobs.Claimed;
            sum.Rows += c.Jobs.Rows;
        }
        EXPECT_EQ(std::tie(s.Jobs.Done, s.Jobs.Failed, s.Jobs.Waiting, s.Jobs.Claimed, s.Jobs.Rows),
                  std::tie(sum.Done, sum.Failed, sum.Waiting, sum.Claimed, sum.Rows));
        EXPECT_EQ(s.CityCount, s.Cities.size());
    }
    return counts;
}

// The same figures counted job by job.
QList<TCityCount> Recount(const QString& uri) {
    TPgConnection c(uri);
    const TPgResult r = c.Exec(
        U("SELECT sweep, city, count(*) FILTER (WHERE state = 'done'), "
          "count(*) FILTER (WHERE state = 'failed'), count(*) FILTER (WHERE state = 'waiting'), "
          "count(*) FILTER (WHERE state NOT IN ('done', 'failed', 'waiting')), "
          "coalesce(sum(row_count) FILTER (WHERE state = 'done'), 0) FROM quillon_jobs "
          "GROUP BY sweep, city_index, city ORDER BY sweep, city_index"));
    QList<TCityCount> counts;
    for (int i = 0; i < r.RowCount(); ++i)
        counts << TCityCount{r.Int(i, 0),
                             r.Text(i, 1),
                             static_cast<int>(r.Int(i, 2)),
                             static_cast<int>(r.Int(i, 3)),
                             static_cast<int>(r.Int(i, 4)),
                             static_cast<int>(r.Int(i, 5)),
                             r.Int(i, 6)};
    return counts;
}

// Rows where the counters table and a count of the jobs differ, either way.
qint64 CounterMismatches(const QString& uri) {
    TPgConnection c(uri);
    const QString recount = U("SELECT sweep, city_index, city, count(*)::integer, "
                              "count(*) FILTER (WHERE state = 'done')::integer, "
                              "count(*) FILTER (WHERE state = 'failed')::integer, "
                              "count(*) FILTER (WHERE state = 'storing')::integer, "
                              "coalesce(sum(row_count) FILTER (WHERE state = 'done'), 0)::bigint "
                              "FROM quillon_jobs GROUP BY sweep, city_index, city");
    const QString counted = U("SELECT sweep, city_index, city, jobs, done, failed, storing, "
                              "row_count FROM quillon_sweep_cities WHERE jobs > 0");
    return c
        .Exec(QStringLiteral("SELECT count(*) FROM ((%1 EXCEPT %2) UNION ALL (%2 EXCEPT %1)) d")
                  .arg(recount, counted))
        .Int(0, 0);
}

// Every node of an EXPLAIN (FORMAT JSON) plan.
void Nodes(const QJsonObject& node, QList<QJsonObject>& out) {
    out << node;
    for (const QJsonValue& child : node.value(U("Plans")).toArray())
        Nodes(child.toObject(), out);
}

struct TClaimPlan {
    QList<QJsonObject> Nodes;
    int Buffers = 0; // shared buffers the claim touched
};

// The claim's plan as it ran (in a transaction rolled back, so nothing is claimed).
TClaimPlan ExplainClaim(const QString& uri, qint64 sweep) {
    TPgConnection c(uri);
    TClaimPlan plan;
    c.Exec(U("BEGIN"));
    const TPgResult r = c.Exec(U("EXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) ") + U(PgClaimNextJob),
                               {U("explain"), U("60"), QString::number(sweep), U("{}")});
    c.Exec(U("ROLLBACK"));
    const QJsonObject top =
        QJsonDocument::fromJson(r.Text(0, 0).toUtf8()).array().first().toObject();
    const QJsonObject root = top.value(U("Plan")).toObject();
    Nodes(root, plan.Nodes);
    plan.Buffers =
        root.value(U("Shared Hit Blocks")).toInt() + root.value(U("Shared Read Blocks")).toInt();
    return plan;
}

std::string Describe(const TClaimPlan& plan) {
    std::string text = "buffers " + std::to_string(plan.Buffers) + ":";
    for (const QJsonObject& node : plan.Nodes)
        text += " [" + node.value(U("Node Type")).toString().toStdString() + " " +
                node.value(U("Index Name")).toString().toStdString() + " " +
                node.value(U("Relation Name")).toString().toStdString() + "]";
    return text;
}

// ---- The claim ------------------------------------------------------------------------------

// 16 000 jobs over four sweeps: the claim reads a few pages of two indexes and passes over
// no job, right after planning (on the planner's fresh statistics) and with a quarter of the
// queue done, its dead index entries not yet vacuumed.
TEST_F(PgTest, AClaimWalksAnIndexInQueueOrderAndSortsNothing) {
    TPgSweepLedger ledger(uri);
    const QStringList provinces{U("河北省"), U("山西省"), U("辽宁省"), U("吉林省")};
    QList<qint64> sweeps;
    for (const QString& province : provinces)
        sweeps << ledger.Plan(Sweep(province, Cities(40), 100), false);
    TPgConnection c(uri);
    EXPECT_EQ(c.Exec(U("SELECT reltuples::bigint FROM pg_class WHERE relname = 'quillon_jobs'"))
                  .Int(0, 0),
              16000);
    const qint64 tablePages = c.Exec(U("SELECT pg_relation_size('quillon_jobs') / 8192")).Int(0, 0);
    ASSERT_GT(tablePages, 150);

    const auto check = [&](const char* when, qint64 sweep) {
        SCOPED_TRACE(when);
        const TClaimPlan plan = ExplainClaim(uri, sweep);
        bool waitingIndex = false;
        for (const QJsonObject& node : plan.Nodes) {
            const QString type = node.value(U("Node Type")).toString();
            EXPECT_FALSE(type.contains(U("Sort"))) << Describe(plan);
            EXPECT_FALSE(type == U("Seq Scan") &&
                         node.value(U("Relation Name")).toString() == U("quillon_jobs"))
                << Describe(plan);
            waitingIndex |= type == U("Index Scan") &&
                            node.value(U("Index Name")).toString() == U("quillon_jobs_waiting");
            // Each scan of the jobs stops at the first row it may take.
            if (node.value(U("Relation Name")).toString() == U("quillon_jobs")) {
                EXPECT_LE(node.value(U("Actual Rows")).toInt(), 1) << Describe(plan);
                EXPECT_EQ(node.value(U("Rows Removed by Filter")).toInt(), 0) << Describe(plan);
            }
        }
        EXPECT_TRUE(waitingIndex) << Describe(plan);
        EXPECT_LT(plan.Buffers, 60) << Describe(plan);
    };
    check("first claim, any sweep", 0);
    check("first claim, the last sweep", sweeps.last());

    // A quarter of the queue: the first sweep done page by page, as workers do it.
    for (int i = 0; i < 4000; i += 2) {
        const std::optional<TSweepJob> a = ledger.Claim(U("w"), 0, 60);
        const std::optional<TSweepJob> b = ledger.Claim(U("w"), 0, 60, {a->Id});
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(ledger.StorePage(*a, U("w"), {}, false));
        ASSERT_TRUE(ledger.StorePage(*b, U("w"), {}, false));
    }
    EXPECT_EQ(ledger.Status(sweeps[0], false)[0].Jobs.Done, 4000);
    check("a quarter done, any sweep", 0);
    check("a quarter done, the second sweep", sweeps[1]);
}

// Jobs come in queue order: sweep, city, page, over the open sweeps (or the one asked for);
// a job given back takes its place again, and one whose lease ran out comes before the
// waiting jobs of its sweep, the longest out first.
TEST_F(PgTest, ClaimsKeepQueueOrderAcrossSweepsCitiesAndPages) {
    TPgSweepLedger ledger(uri);
    const qint64 a = ledger.Plan(Sweep(U("河北省"), Cities(2), 2), false);
    const qint64 gone = ledger.Plan(Sweep(U("山西省"), Cities(2), 2), false);
    const qint64 b = ledger.Plan(Sweep(U("辽宁省"), Cities(2), 3), false);
    TPgConnection c(uri);
    c.Exec(U("UPDATE quillon_sweeps SET state = 'finished' WHERE id = $1::bigint"),
           {QString::number(gone)});

    // The last sweep alone, then any: the first sweep from its start.
    QList<TPlace> order;
    order << PlaceOf(*ledger.Claim(U("w"), b, 60));
    const std::optional<TSweepJob> a1 = ledger.Claim(U("w"), 0, 60);
    const std::optional<TSweepJob> a2 = ledger.Claim(U("w"), 0, 60);
    const std::optional<TSweepJob> a3 = ledger.Claim(U("w"), 0, 60);
    order << PlaceOf(*a1) << PlaceOf(*a2) << PlaceOf(*a3);
    ledger.Release(*a2, U("w"));
    // The lease of the last sweep's first job runs out; the first sweep's leases hold.
    c.Exec(U("UPDATE quillon_jobs SET lease_until = now() - interval '10 seconds' "
             "WHERE sweep = $1::bigint AND state = 'claimed'"),
           {QString::number(b)});
    while (const std::optional<TSweepJob> job = ledger.Claim(U("v"), 0, 60))
        order << PlaceOf(*job);
    EXPECT_EQ(order, (QList<TPlace>{{b, 0, 1},
                                    {a, 0, 1},
                                    {a, 0, 2},
                                    {a, 1, 1},
                                    {a, 0, 2}, // given back
                                    {a, 1, 2},
                                    {b, 0, 1}, // its lease ran out
                                    {b, 0, 2},
                                    {b, 0, 3},
                                    {b, 1, 1},
                                    {b, 1, 2},
                                    {b, 1, 3}}));

    // Two leases out in the same sweep: the one out longer first, before any waiting job.
    c.Exec(U("UPDATE quillon_jobs SET state = 'waiting', worker = NULL, lease_until = NULL "
             "WHERE sweep = $1::bigint"),
           {QString::number(b)});
    const std::optional<TSweepJob> first = ledger.Claim(U("w"), b, 60);
    const std::optional<TSweepJob> second = ledger.Claim(U("w"), b, 60);
    c.Exec(U("UPDATE quillon_jobs SET lease_until = now() - make_interval(secs => "
             "CASE WHEN page = 1 THEN 5 ELSE 50 END) WHERE worker = 'w' AND sweep = $1::bigint"),
           {QString::number(b)});
    EXPECT_EQ(PlaceOf(*ledger.Claim(U("v"), b, 60)), PlaceOf(*second));
    EXPECT_EQ(PlaceOf(*ledger.Claim(U("v"), b, 60)), PlaceOf(*first));
    EXPECT_EQ(PlaceOf(*ledger.Claim(U("v"), b, 60)), (TPlace{b, 0, 3}));
}

// ---- The counters ---------------------------------------------------------------------------

// Every way a job changes, and after each the counters equal a count of the jobs, and
// status shows what a count of the jobs shows.
TEST_F(PgTest, TheCountersEqualARecountAfterEveryKindOfChange) {
    TPgSweepLedger ledger(uri);
    TPgSweepLedger other(uri);
    TPgConnection c(uri);
    const TSweepDefinition d = Sweep(U("天津市"), Cities(3), 4);
    const qint64 id = ledger.Plan(d, false);
    QList<TSweepJob> held;
    const auto claim = [&](TPgSweepLedger& by, const QString& worker) {
        const std::optional<TSweepJob> job = by.Claim(worker, id, 60);
        EXPECT_TRUE(job);
        return job.value_or(TSweepJob{});
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"planned", [] {}},
        {"claimed",
         [&] {
             for (int i = 0; i < 6; ++i)
                 held << claim(ledger, U("w"));
         }},
        {"stored", [&] { ledger.StorePage(held[0], U("w"), Rows(7), false); }},
        {"stored empty", [&] { ledger.StorePage(held[1], U("w"), {}, false); }},
        {"failed once", [&] { EXPECT_FALSE(ledger.FailPage(held[2], U("w"), U("x"))); }},
        {"failed three times",
         [&] {
             // The page failed once above comes back first.
             EXPECT_FALSE(ledger.FailPage(claim(ledger, U("w")), U("w"), U("x")));
             EXPECT_TRUE(ledger.FailPage(claim(ledger, U("w")), U("w"), U("x")));
         }},
        {"released", [&] { ledger.Release(held[3], U("w")); }},
        {"lease ran out, taken by another, stored",
         [&] {
             c.Exec(U("UPDATE quillon_jobs SET lease_until = now() - interval '1 second' "
                      "WHERE id = $1::bigint"),
                    {QString::number(held[4].Id)});
             const TSweepJob taken = claim(other, U("v"));
             EXPECT_EQ(taken.Id, held[4].Id);
             EXPECT_FALSE(ledger.StorePage(held[4], U("w"), Rows(3), false));
             EXPECT_TRUE(other.StorePage(taken, U("v"), Rows(5), false));
         }},
        {"planned again", [&] { ledger.Plan(d, false); }},
        {"one-machine pages",
         [&] {
             const qint64 run = ledger.BeginSweep(Sweep(U("北京市"), Cities(2), 2));
             ledger.EndPage(run, U("城0"), 0, 1, 4);
             ledger.BeginPage(run, U("城0"), {0, 2, 9, Rows(2)});
             ledger.BeginPage(run, U("城1"), {1, 3, 9, Rows(2)}); // a page not planned
             ledger.EndPage(run, U("城1"), 1, 3, 2);
         }},
        {"one-machine sweep begun again (the open one deleted)",
         [&] { ledger.BeginSweep(Sweep(U("北京市"), Cities(2), 2)); }},
        {"a job moved by hand",
         [&] {
             c.Exec(U("UPDATE quillon_jobs SET city_index = 7, city = '城7' "
                      "WHERE id = $1::bigint"),
                    {QString::number(held[0].Id)});
         }},
        {"a row count changed by hand",
         [&] {
             c.Exec(U("UPDATE quillon_jobs SET row_count = 70 WHERE id = $1::bigint"),
                    {QString::number(held[0].Id)});
         }},
        {"a sweep deleted",
         [&] {
             c.Exec(U("DELETE FROM quillon_sweeps WHERE id = $1::bigint"), {QString::number(id)});
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_EQ(CounterMismatches(uri), 0);
        EXPECT_EQ(StatusCounts(ledger), Recount(uri));
    }
    // What the steps did shows in the totals (the sweep planned again still has them all).
    const QList<TSweepStatus> status = ledger.Status(0, false);
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0].Jobs.Waiting, 12);
    c.Exec(U("TRUNCATE quillon_jobs"));
    EXPECT_TRUE(ledger.Status(0, false).isEmpty());
    EXPECT_EQ(c.Exec(U("SELECT count(*) FROM quillon_sweep_cities")).Int(0, 0), 0);
}

// Workers storing the last pages of a sweep at the same moment: the counters take every
// page once, and the sweep is marked finished by whichever ends last.
TEST_F(PgTest, WorkersEndingASweepTogetherMarkItFinished) {
    constexpr int Workers = 4;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const qint64 id = TPgSweepLedger(uri).Plan(Sweep(U("天津市"), Cities(2), 4), false);
        std::barrier start(Workers);
        std::vector<std::thread> threads;
        for (int w = 0; w < Workers; ++w)
            threads.emplace_back([&, w] {
                TPgSweepLedger ledger(uri);
                const QString name = QStringLiteral("w%1").arg(w);
                const std::optional<TSweepJob> a = ledger.Claim(name, id, 60);
                const std::optional<TSweepJob> b = ledger.Claim(name, id, 60, {a->Id});
                start.arrive_and_wait();
                ledger.StorePage(*a, name, Rows(2), false);
                ledger.StorePage(*b, name, Rows(3), false);
            });
        for (std::thread& t : threads)
            t.join();
        TPgSweepLedger ledger(uri);
        EXPECT_FALSE(ledger.HasOpenJobs(id));
        const TSweepStatus s = ledger.Status(id, false)[0];
        EXPECT_EQ(s.Jobs.Done, 8);
        EXPECT_EQ(s.Jobs.Rows, 20);
        EXPECT_EQ(s.SecondsLeft, 0);
        TPgConnection c(uri);
        EXPECT_EQ(c.Exec(U("SELECT state FROM quillon_sweeps WHERE id = $1::bigint"),
                         {QString::number(id)})
                      .Text(0, 0),
                  U("finished"));
    }
    EXPECT_EQ(CounterMismatches(uri), 0);
}

// ---- A queue made by an older build ---------------------------------------------------------

// The tables as the builds before the counters made them, with jobs in every state.
void MakeOlderQueue(const QString& uri) {
    TPgConnection c(uri);
    for (const char* sql : {
             R"(CREATE TABLE quillon_sweeps(
  id bigserial PRIMARY KEY, definition text NOT NULL, province text NOT NULL,
  pages integer NOT NULL, skip_known boolean NOT NULL DEFAULT false,
  state text NOT NULL DEFAULT 'open', planned timestamptz NOT NULL DEFAULT now(),
  updated timestamptz NOT NULL DEFAULT now()))",
             R"(CREATE TABLE quillon_jobs(
  id bigserial PRIMARY KEY,
  sweep bigint NOT NULL REFERENCES quillon_sweeps(id) ON DELETE CASCADE,
  city_index integer NOT NULL, city text NOT NULL, page integer NOT NULL,
  state text NOT NULL DEFAULT 'waiting', worker text, lease_until timestamptz,
  claims integer NOT NULL DEFAULT 0, claimed_at timestamptz,
  failures integer NOT NULL DEFAULT 0, error text, row_count integer NOT NULL DEFAULT 0,
  rowid_before bigint, pending text, finished timestamptz,
  UNIQUE (sweep, city_index, page)))",
             "CREATE INDEX quillon_jobs_queue ON quillon_jobs (state, sweep, city_index, page)",
             "INSERT INTO quillon_sweeps(definition, province, pages) VALUES ('a', '河北省', 3), "
             "('b', '山西省', 2)",
             "INSERT INTO quillon_jobs(sweep, city_index, city, page) SELECT s, c, '城' || c, p "
             "FROM generate_series(1, 2) s, generate_series(0, 1) c, generate_series(1, 3) p "
             "WHERE p <= 4 - s",
             "UPDATE quillon_jobs SET state = 'done', row_count = 10 * page, finished = now(), "
             "claims = 1 WHERE sweep = 1 AND city_index = 0",
             "UPDATE quillon_jobs SET state = 'failed', failures = 3, error = 'x', "
             "finished = now(), claims = 3 WHERE sweep = 1 AND city_index = 1 AND page = 1",
             "UPDATE quillon_jobs SET state = 'claimed', worker = 'old', claims = 1, "
             "claimed_at = now(), lease_until = now() + interval '1 minute' "
             "WHERE sweep = 1 AND city_index = 1 AND page = 2",
             "UPDATE quillon_jobs SET state = 'claimed', worker = 'gone', claims = 1, "
             "claimed_at = now() - interval '3 minutes', "
             "lease_until = now() - (2 - city_index) * interval '1 minute' "
             "WHERE sweep = 2 AND page = 2",
         })
        c.Exec(U(sql));
}

TEST_F(PgTest, AQueueAnOlderBuildMadeIsUpgradedWhereItIs) {
    MakeOlderQueue(uri);
    const QList<TCityCount> before = Recount(uri);
    ASSERT_EQ(before.size(), 4);
    {
        // Only reading, nothing is made: status counts the jobs themselves.
        TPgSweepLedger reader(uri, TLedgerAccess::Read);
        EXPECT_EQ(StatusCounts(reader), before);
        TPgConnection c(uri);
        EXPECT_EQ(c.Exec(U("SELECT to_regclass('quillon_sweep_cities') IS NULL")).Text(0, 0),
                  U("t"));
    }
    TPgSweepLedger ledger(uri);
    TPgSweepLedger again(uri); // a second worker starting: nothing counted twice
    EXPECT_EQ(CounterMismatches(uri), 0);
    EXPECT_EQ(StatusCounts(ledger), before);
    TPgSweepLedger reader(uri, TLedgerAccess::Read);
    EXPECT_EQ(StatusCounts(reader), before);
    EXPECT_TRUE(ledger.HasOpenJobs(0));

    // The queue goes on where it stood: the gone worker's job first, then the waiting ones.
    QList<TPlace> order;
    while (const std::optional<TSweepJob> job = ledger.Claim(U("new"), 0, 60)) {
        order << PlaceOf(*job);
        ASSERT_TRUE(ledger.StorePage(*job, U("new"), Rows(1), false));
    }
    EXPECT_EQ(order, (QList<TPlace>{{1, 1, 3}, {2, 0, 2}, {2, 1, 2}, {2, 0, 1}, {2, 1, 1}}));
    EXPECT_EQ(CounterMismatches(uri), 0);
    EXPECT_EQ(StatusCounts(ledger), Recount(uri));
    // The old build's worker stores its page: the counters follow, and sweep 1 is done.
    TPgConnection c(uri);
    c.Exec(U("UPDATE quillon_jobs SET state = 'done', finished = now(), lease_until = NULL "
             "WHERE worker = 'old'"));
    c.Exec(U("UPDATE quillon_jobs SET row_count = 4 WHERE worker = 'old'"));
    EXPECT_EQ(CounterMismatches(uri), 0);
    EXPECT_FALSE(ledger.HasOpenJobs(1));
    EXPECT_FALSE(ledger.HasOpenJobs(0));
}

} // namespace
