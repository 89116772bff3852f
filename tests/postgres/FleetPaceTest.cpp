#include "PgTest.h"

#include "results/PgConnection.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/LoggedArrivals.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

int PageOf(const LoggedArrival& a) {
    const QList<QByteArray> parts = a.requestLine.split(' ');
    return parts.size() < 2
               ? 0
               : QUrlQuery(QUrl(QString::fromLatin1(parts[1]))).queryItemValue(U("index")).toInt();
}

class FleetPace : public PgTest {
protected:
    QString Plan(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"plan", "--queue", S(uri)};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult r = Cli(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return QString::fromStdString(r.out).trimmed();
    }

    std::unique_ptr<QProcess> StartWorker(const QStringList& args) {
        auto worker = std::make_unique<QProcess>();
        worker->start(QStringLiteral(QUILLON_CLI),
                      QStringList{U("worker"), U("--queue"), uri, U("--exit-when-done")} + args);
        EXPECT_TRUE(worker->waitForStarted(10000));
        return worker;
    }

    void Finish(QProcess& worker) {
        ASSERT_TRUE(worker.waitForFinished(120000));
        EXPECT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
    }

    qint64 Query(const QString& sql) {
        TPgConnection c(uri);
        return c.Exec(sql).Int(0, 0);
    }

    QTemporaryDir dir;
};

// A page that stalls holds only its own job: the worker hands on every other page as it is
// read and keeps claiming, while the stalled one waits out its time-out.
TEST_F(FleetPace, AStalledJobNeverHoldsTheOthers) {
    DemoDirectoryProcess server({U("--stall-pages"), U("2")});
    Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "和平区", "--pages",
          "12"});
    std::unique_ptr<QProcess> worker =
        StartWorker({U("--parallel"), U("4"), U("--timeout"), U("6"), U("--no-retry")});
    // Every other page is stored while page 2 still hangs on its first attempt.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    qint64 done = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           (done = Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'"))) < 11)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(done, 11);
    EXPECT_EQ(Query(U("SELECT failures FROM quillon_jobs WHERE page = 2")), 0);
    worker->kill();
    worker->waitForFinished();
}

// Two sites, one of them rate-limited: its busy answers and holds never slow the other's
// pages, which a worker reads at their own pace meanwhile.
TEST_F(FleetPace, ALimitedSiteNeverSlowsAnother) {
    const QString slowLog = dir.filePath(U("slow.log"));
    const QString fastLog = dir.filePath(U("fast.log"));
    DemoDirectoryProcess slow({U("--rate-limit"), U("3:1"), U("--log-times"), slowLog});
    DemoDirectoryProcess fast({U("--delay-ms"), U("50"), U("--log-times"), fastLog});
    Plan({"--base-url", S(slow.baseUrl()), "--province", "天津市", "--city", "和平区", "--pages",
          "15"});
    Plan({"--base-url", S(fast.baseUrl()), "--province", "天津市", "--city", "河西区", "--pages",
          "30"});
    std::unique_ptr<QProcess> worker = StartWorker({U("--parallel"), U("8")});
    Finish(*worker);
    const QList<LoggedArrival> slowAsked = LoggedArrivals(slowLog);
    const QList<LoggedArrival> fastAsked = LoggedArrivals(fastLog);
    ASSERT_EQ(fastAsked.size(), 30);
    const auto turnedAway = std::count_if(slowAsked.begin(), slowAsked.end(),
                                          [](const LoggedArrival& a) { return a.status == "429"; });
    ASSERT_GE(slowAsked.size(), 15);
    EXPECT_EQ(slowAsked.size() - turnedAway, 15);
    // The fast site's 30 pages went at their own pace (under a second alone; a hold of the
    // slow site would add one), while the slow one still had pages to give at 3 a second.
    EXPECT_LT(fastAsked.last().seconds - fastAsked.first().seconds, 1.5) << turnedAway;
    EXPECT_LT(fastAsked.last().seconds, slowAsked.last().seconds - 1) << turnedAway;
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'")), 45);
}

// Workers behind one site share its pace: a Retry-After one of them is given holds every
// worker's requests to the site, and the fleet stays at the site's limit with few requests
// turned away.
TEST_F(FleetPace, AFleetSharesTheSitesPaceAndItsHolds) {
    const QString log = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--delay-ms"), U("100"), U("--rate-limit"), U("12:3"),
                                 U("--pages-per-city"), U("100"), U("--busy-page"), U("30=429:4"),
                                 U("--log-times"), log});
    const QString id = Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city",
                             "和平区", "--pages", "100"});
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(StartWorker({U("--parallel"), U("8")}));
    for (auto& worker : workers)
        Finish(*worker);
    const QList<LoggedArrival> asked = LoggedArrivals(log);
    const qint64 pages = Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'"));
    ASSERT_EQ(pages, 100);
    const auto turnedAway = std::count_if(asked.begin(), asked.end(),
                                          [](const LoggedArrival& a) { return a.status == "429"; });
    EXPECT_EQ(asked.size() - turnedAway, pages);
    // A few while the workers first find the limit, each on its own; hardly any after.
    EXPECT_LE(turnedAway, 8) << turnedAway << " of " << asked.size();
    // Page 30 was answered 429 with Retry-After: 4; within a second every worker held off,
    // until the four seconds were up.
    const auto held = std::find_if(asked.begin(), asked.end(), [](const LoggedArrival& a) {
        return PageOf(a) == 30 && a.status == "429";
    });
    ASSERT_NE(held, asked.end());
    const auto during = std::count_if(asked.begin(), asked.end(), [&](const LoggedArrival& a) {
        return a.seconds > held->seconds + 1.2 && a.seconds < held->seconds + 3.8;
    });
    EXPECT_EQ(during, 0);

    // status tells the site's pace and who read it.
    const CliResult status = Cli({"status", "--queue", S(uri), "--sweep", S(id)});
    EXPECT_EQ(status.status, 0) << status.err;
    const QString site = server.baseUrl().chopped(1);
    EXPECT_NE(status.out.find(S(U("站点 %1: 每秒最多 ").arg(site))), std::string::npos)
        << status.out;
}

// plan --max-rate caps the whole fleet's requests to the sweep's site.
TEST_F(FleetPace, APlannedCapHoldsForTheWholeFleet) {
    const QString log = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--log-times"), log});
    Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "和平区", "--pages",
          "24", "--max-rate", "8"});
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < 2; ++i)
        workers.push_back(StartWorker({U("--parallel"), U("8")}));
    for (auto& worker : workers)
        Finish(*worker);
    const QList<LoggedArrival> asked = LoggedArrivals(log);
    ASSERT_EQ(asked.size(), 24);
    // After the first second (the workers learn of the cap at their first sync), never more
    // than the cap's worth in any second.
    int most = 0;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        if (asked[i].seconds < asked.first().seconds + 1.0)
            continue;
        int within = 0;
        for (qsizetype j = i; j < asked.size() && asked[j].seconds < asked[i].seconds + 1.0; ++j)
            ++within;
        most = std::max(most, within);
    }
    EXPECT_LE(most, 8 + 2);
}

// A worker tells the fleet only of the sites it reads: a site whose pace it merely remembers
// from an earlier sweep shows no worker while it reads another.
TEST_F(FleetPace, AWorkerTellsOnlyOfTheSitesItReads) {
    DemoDirectoryProcess first(QStringList{});
    DemoDirectoryProcess second({U("--delay-ms"), U("100")});
    Plan({"--base-url", S(first.baseUrl()), "--province", "天津市", "--city", "和平区", "--pages",
          "6"});
    std::unique_ptr<QProcess> worker = StartWorker({U("--parallel"), U("4")});
    Finish(*worker);
    Plan({"--base-url", S(second.baseUrl()), "--province", "天津市", "--city", "河西区", "--pages",
          "60"});
    worker = StartWorker({U("--parallel"), U("4")});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'")) < 6 + 10)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1200ms); // two syncs at least
    const auto workersOn = [&](const DemoDirectoryProcess& server) {
        return Query(U("SELECT count(*) FROM quillon_site_workers WHERE site = '%1' "
                       "AND seen > now() - interval '3 seconds'")
                         .arg(server.baseUrl().chopped(1)));
    };
    EXPECT_EQ(workersOn(second), 1);
    EXPECT_EQ(workersOn(first), 0);
    Finish(*worker);
}

} // namespace
