#include "PgTest.h"

#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "search/PgSweepLedger.h"
#include "tests/QtPrinters.h"

#include <QSet>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <thread>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

TSweepDefinition Sweep(const QStringList& cities, int pages) {
    TSweepDefinition d;
    d.BaseUrl = U("http://127.0.0.1:1/");
    d.MailDomain = U("example.com");
    d.Province = U("天津市");
    d.AgeFrom = U("0");
    d.AgeTo = U("0");
    d.AllCities = cities.size() > 1;
    d.Cities = cities;
    d.PageCount = pages;
    return d;
}

QStringList Row(const QString& name) {
    return {name, name + U(" 昵称"), U("http://h/") + name, name + U("@x.com")};
}

TEST_F(PgTest, PlanMakesAJobPerCityAndPageAndTheCityTables) {
    TPgSweepLedger ledger(uri);
    const qint64 id = ledger.Plan(Sweep({U("和平区"), U("河东区")}, 3), false);
    const QList<TSweepStatus> status = ledger.Status(id, true);
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0].Jobs.Waiting, 6);
    EXPECT_EQ(status[0].CityCount, 2);
    ASSERT_EQ(status[0].Cities.size(), 2);
    EXPECT_EQ(status[0].Cities[1].City, U("河东区"));
    EXPECT_EQ(status[0].Cities[1].Jobs.Waiting, 3);
    TPgResultStore store;
    store.OpenForReading(uri);
    EXPECT_TRUE(store.TableNames().contains(U("河东区")));

    // Jobs come in city and page order, each once.
    QList<std::pair<int, int>> order;
    while (const std::optional<TSweepJob> job = ledger.Claim(U("w"), id, 60))
        order << std::pair{job->CityIndex, job->Page};
    EXPECT_EQ(order, (QList<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_TRUE(ledger.HasOpenJobs(id));
}

// Workers on their own connections claiming as fast as they can, all let go at once.
TEST_F(PgTest, ConcurrentClaimsNeverShareAJob) {
    const qint64 id = TPgSweepLedger(uri).Plan(Sweep({U("和平区"), U("河东区")}, 40), false);
    constexpr int Workers = 4;
    std::barrier start(Workers);
    std::mutex lock;
    QList<qint64> claimed;
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w)
        threads.emplace_back([&, w] {
            TPgSweepLedger ledger(uri);
            start.arrive_and_wait();
            while (const std::optional<TSweepJob> job =
                       ledger.Claim(QStringLiteral("w%1").arg(w), id, 60)) {
                std::lock_guard guard(lock);
                claimed << job->Id;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(claimed.size(), 80);
    EXPECT_EQ(QSet<qint64>(claimed.begin(), claimed.end()).size(), 80);
    TPgConnection c(uri);
    EXPECT_EQ(c.Exec(U("SELECT count(*) FROM quillon_jobs WHERE claims <> 1")).Int(0, 0), 0);
}

// A worker whose lease ran out and whose job another worker took stores nothing: the page
// goes in once, by the worker that holds the job.
TEST_F(PgTest, AWorkerThatLostItsLeaseStoresNothing) {
    TPgSweepLedger slow(uri);
    TPgSweepLedger quick(uri);
    const qint64 id = slow.Plan(Sweep({U("和平区")}, 1), false);
    const std::optional<TSweepJob> first = slow.Claim(U("slow"), id, 1);
    ASSERT_TRUE(first);
    EXPECT_FALSE(quick.Claim(U("quick"), id, 60)); // leased
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    const std::optional<TSweepJob> again = quick.Claim(U("quick"), id, 60);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Id, first->Id);
    EXPECT_FALSE(slow.Renew(*first, U("slow"), 60));
    EXPECT_FALSE(slow.StorePage(*first, U("slow"), {Row(U("a")), Row(U("b"))}, false));
    EXPECT_TRUE(StoredRows(uri, U("和平区")).isEmpty());
    const std::optional<TStoredPage> stored =
        quick.StorePage(*again, U("quick"), {Row(U("a")), Row(U("b"))}, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Rows, 2);
    EXPECT_EQ(StoredRows(uri, U("和平区")), (QList<QStringList>{Row(U("a")), Row(U("b"))}));
    EXPECT_FALSE(quick.HasOpenJobs(id));
    EXPECT_EQ(quick.Status(id, false)[0].Jobs.Done, 1);
}

TEST_F(PgTest, RenewingKeepsTheJobFromOthers) {
    TPgSweepLedger holder(uri);
    TPgSweepLedger other(uri);
    const qint64 id = holder.Plan(Sweep({U("和平区")}, 1), false);
    const std::optional<TSweepJob> job = holder.Claim(U("holder"), id, 1);
    ASSERT_TRUE(job);
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_TRUE(holder.Renew(*job, U("holder"), 1));
    }
    EXPECT_FALSE(other.Claim(U("other"), id, 60));
}

// A job whose lease ran out is free again, but not to a claim of the worker that still
// holds it: that worker would work on the page twice.
TEST_F(PgTest, AClaimPassesOverTheJobsTheWorkerHolds) {
    TPgSweepLedger ledger(uri);
    const qint64 id = ledger.Plan(Sweep({U("和平区")}, 2), false);
    const std::optional<TSweepJob> held = ledger.Claim(U("w"), id, 1);
    ASSERT_TRUE(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    const std::optional<TSweepJob> next = ledger.Claim(U("w"), id, 60, {held->Id});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Page, 2);
    EXPECT_FALSE(ledger.Claim(U("w"), id, 60, {held->Id, next->Id}));
    const std::optional<TSweepJob> again = ledger.Claim(U("w"), id, 60, {next->Id});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Id, held->Id);
}

TEST_F(PgTest, AFailedPageGoesBackTwiceAndIsMarkedFailedTheThirdTime) {
    TPgSweepLedger ledger(uri);
    const qint64 id = ledger.Plan(Sweep({U("和平区")}, 1), false);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::optional<TSweepJob> job = ledger.Claim(U("w"), id, 60);
        ASSERT_TRUE(job);
        EXPECT_EQ(
            ledger.FailPage(*job, U("w"), QStringLiteral("服务器返回错误 404 (%1)").arg(attempt)),
            attempt == 3);
    }
    EXPECT_FALSE(ledger.Claim(U("w"), id, 60));
    EXPECT_FALSE(ledger.HasOpenJobs(id));
    const TSweepStatus status = ledger.Status(id, false)[0];
    EXPECT_EQ(status.Jobs.Failed, 1);
    EXPECT_EQ(status.Jobs.Done, 0);
    EXPECT_EQ(ledger.Failures(id), QStringList{U("和平区 第 1 页: 服务器返回错误 404 (3)")});
}

// A job whose worker was killed comes free only when its lease runs out: the time left says
// so, however fast the other pages went.
TEST_F(PgTest, TheTimeLeftCountsTheLeaseOfAJobClaimedLongAgo) {
    TPgSweepLedger ledger(uri);
    const qint64 id = ledger.Plan(Sweep({U("和平区")}, 3), false);
    for (int page = 1; page <= 2; ++page) {
        const std::optional<TSweepJob> job = ledger.Claim(U("fast"), id, 60);
        ASSERT_TRUE(job);
        ASSERT_TRUE(
            ledger.StorePage(*job, U("fast"), {Row(QStringLiteral("m%1").arg(page))}, false));
    }
    const std::optional<TSweepJob> held = ledger.Claim(U("killed"), id, 120);
    ASSERT_TRUE(held);
    // Just claimed, it may well be done in a moment; claimed a while ago and not done, its
    // worker may be gone.
    const int fresh = ledger.Status(id, false)[0].SecondsLeft;
    EXPECT_LT(fresh, 60);
    TPgConnection(uri).Exec(
        U("UPDATE quillon_jobs SET claimed_at = now() - interval '30 seconds' WHERE id = $1"),
        {QString::number(held->Id)});
    const int stale = ledger.Status(id, false)[0].SecondsLeft;
    EXPECT_GE(stale, 110);
    EXPECT_LE(stale, 121);
}

TEST_F(PgTest, AReleasedJobIsClaimedAgainAtOnce) {
    TPgSweepLedger ledger(uri);
    const qint64 id = ledger.Plan(Sweep({U("和平区")}, 1), false);
    const std::optional<TSweepJob> job = ledger.Claim(U("a"), id, 600);
    ASSERT_TRUE(job);
    ledger.Release(*job, U("a"));
    const std::optional<TSweepJob> again = ledger.Claim(U("b"), id, 600);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Id, job->Id);
}

// With known members skipped, a member is stored once per city however many pages (or
// workers) find it; without, every row of every page goes in.
TEST_F(PgTest, KnownMembersAreStoredOncePerCityWhenTheSweepSkipsThem) {
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        const QString db = cluster->NewDatabase();
        TPgSweepLedger ledger(db);
        const qint64 id = ledger.Plan(Sweep({U("和平区")}, 2), skip);
        EXPECT_EQ(ledger.FindSweep(id)->SkipKnown, skip);
        const std::optional<TSweepJob> p1 = ledger.Claim(U("w"), id, 60);
        const std::optional<TSweepJob> p2 = ledger.Claim(U("w"), id, 60);
        ASSERT_TRUE(p1 && p2);
        const std::optional<TStoredPage> s1 =
            ledger.StorePage(*p1, U("w"), {Row(U("a")), Row(U("b")), Row(U("a"))}, skip);
        const std::optional<TStoredPage> s2 =
            ledger.StorePage(*p2, U("w"), {Row(U("b")), Row(U("c"))}, skip);
        ASSERT_TRUE(s1 && s2);
        if (skip) {
            EXPECT_EQ(s1->Rows, 2);
            EXPECT_EQ(s1->Skipped, 1);
            EXPECT_EQ(s2->Rows, 1);
            EXPECT_EQ(StoredRows(db, U("和平区")),
                      (QList<QStringList>{Row(U("a")), Row(U("b")), Row(U("c"))}));
        } else {
            EXPECT_EQ(StoredRows(db, U("和平区")).size(), 5);
        }
    }
}

// The one-machine protocol on the shared tables: a page noted as under way comes back
// with its rows, a done page counts, and the sweep is found again to continue.
TEST_F(PgTest, TheLedgerInterfaceResumesASweepAsTheLedgerFileDoes) {
    TPgSweepLedger ledger(uri);
    const TSweepDefinition d = Sweep({U("和平区"), U("河东区")}, 2);
    const qint64 stale = ledger.BeginSweep(d);
    const qint64 id = ledger.BeginSweep(d); // the open one with the same definition goes
    EXPECT_NE(id, stale);
    EXPECT_TRUE(ledger.Status(stale, false).isEmpty());
    ledger.EndPage(id, U("和平区"), 0, 1, 3);
    ledger.BeginPage(id, U("和平区"), {0, 2, 41, {Row(U("x")), Row(U("y'\n"))}});
    EXPECT_EQ(ledger.DonePages(id), (QSet<TPageKey>{{0, 1}}));
    const QList<TPageUnderWay> underWay = ledger.PagesUnderWay(id);
    ASSERT_EQ(underWay.size(), 1);
    EXPECT_EQ(underWay[0].Page, 2);
    EXPECT_EQ(underWay[0].RowIdBefore, 41);
    EXPECT_EQ(underWay[0].Rows, (QList<QStringList>{Row(U("x")), Row(U("y'\n"))}));
    const std::optional<TUnfinishedSweep> open = ledger.FindUnfinished(d);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->Id, id);
    EXPECT_EQ(open->City, U("和平区"));
    EXPECT_EQ(open->Page, 2);
    EXPECT_EQ(open->Rows, 3);
    ledger.EndPage(id, U("和平区"), 0, 2, 2);
    EXPECT_EQ(ledger.FindUnfinished(d)->City, U("河东区"));
    ledger.FinishSweep(id);
    EXPECT_FALSE(ledger.FindUnfinished(d));
}

} // namespace
