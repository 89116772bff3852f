#include "PgTest.h"

#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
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

// The rows pages first..last of the city should give, each once.
QList<QStringList> ExpectedRows(const QString& base, const QString& city, int first, int last) {
    QList<QStringList> rows;
    for (int page = first; page <= last; ++page)
        for (const TUserRecord& r :
             ExpectedRecords(U("天津市"), city, page, base, U("example.com")))
            rows << r.Values();
    return rows;
}

QStringList TianjinCities() {
    TDecodeName decoder;
    TExtractCityName cityTable;
    LoadReferenceData(ProgramStorage(), decoder, cityTable);
    return cityTable.GetCityName(1);
}

class SharedSweep : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        log = dir.filePath(U("requests.log"));
    }

    // Plans with the arguments after the queue; the sweep's id.
    QString Plan(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"plan", "--queue", S(uri)};
        all.insert(all.end(), args.begin(), args.end());
        const CliResult r = Cli(all);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("已计划扫描 "), std::string::npos) << r.err;
        return QString::fromStdString(r.out).trimmed();
    }

    std::unique_ptr<QProcess> StartWorker(const QStringList& args) {
        auto worker = std::make_unique<QProcess>();
        worker->start(QStringLiteral(QUILLON_CLI),
                      QStringList{U("worker"), U("--queue"), uri} + args);
        EXPECT_TRUE(worker->waitForStarted(10000));
        return worker;
    }

    qint64 Query(const QString& sql) {
        TPgConnection c(uri);
        return c.Exec(sql).Int(0, 0);
    }

    QTemporaryDir dir;
    QString log;
};

// Every page is asked for once and its rows land once, whichever worker took it.
TEST_F(SharedSweep, ThreeWorkersFinishASweepWithEveryPageOnce) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("50")});
    const QStringList cities = TianjinCities().mid(TianjinCities().size() - 3);
    const QString id = Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city",
                             S(cities[0]), "--all-cities", "--pages", "4"});
    ASSERT_FALSE(id.isEmpty());
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(StartWorker({U("--sweep"), id, U("--exit-when-done")}));
    int pages = 0;
    for (auto& worker : workers) {
        ASSERT_TRUE(worker->waitForFinished(60000));
        EXPECT_EQ(worker->exitCode(), 0) << worker->readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(worker->readAllStandardOutput());
        const QRegularExpressionMatch done =
            QRegularExpression(U("工作进程已结束. 完成 (\\d+) 页, 失败 0 页")).match(out);
        ASSERT_TRUE(done.hasMatch()) << S(out);
        pages += done.captured(1).toInt();
        if (done.captured(1).toInt() > 0) {
            EXPECT_NE(out.indexOf(U(" | 第 ")), -1) << S(out); // the progress line
        }
    }
    EXPECT_EQ(pages, 12);

    const QList<QByteArray> requests = Requests(log);
    EXPECT_EQ(requests.size(), 12);
    EXPECT_EQ(QSet<QByteArray>(requests.begin(), requests.end()).size(), 12);
    for (const QString& city : cities)
        EXPECT_EQ(Sorted(StoredRows(uri, city)), Sorted(ExpectedRows(server.baseUrl(), city, 1, 4)))
            << S(city);

    const CliResult status = Cli({"status", "--queue", S(uri), "--sweep", S(id)});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("完成 12, 失败 0, 等待 0, 进行中 0"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("已结束"), std::string::npos) << status.out;
    for (const QString& city : cities)
        EXPECT_NE(
            status.out.find("  " + S(city) + ": 完成 4, 失败 0, 等待 0, 进行中 0, 记录 " +
                            std::to_string(ExpectedRows(server.baseUrl(), city, 1, 4).size())),
            std::string::npos)
            << status.out;
}

// A worker killed in the middle of a page leaves nothing of it; once its lease has run out
// another worker takes the job, and every row is there once.
TEST_F(SharedSweep, AJobOfAKilledWorkerIsClaimedAgainAfterTheLease) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
    const QString id = Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city",
                             "河西区", "--pages", "3"});
    const QStringList lease = {U("--lease-seconds"), U("2"), U("--exit-when-done")};
    std::unique_ptr<QProcess> killed = StartWorker(lease);
    WaitForRequests(log, 1);
    ASSERT_EQ(Requests(log).size(), 1);
    killed->kill(); // SIGKILL while the page is on its way
    ASSERT_TRUE(killed->waitForFinished(10000));
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed' AND page = 1")),
              1);

    std::unique_ptr<QProcess> second = StartWorker(lease);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
              Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 3)));
    const QList<QByteArray> requests = Requests(log);
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.count(requests[0]), 2); // the killed worker's page, asked again
    EXPECT_EQ(Query(U("SELECT claims FROM quillon_jobs WHERE page = 1")), 2);
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'")), 3);
}

TEST_F(SharedSweep, TwoWorkersStartingTogetherNeverClaimAJobTwice) {
    DemoDirectoryProcess server({U("--log-requests"), log});
    const QString id = Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city",
                             "河西区", "--pages", "20"});
    std::unique_ptr<QProcess> a = StartWorker({U("--exit-when-done")});
    std::unique_ptr<QProcess> b = StartWorker({U("--exit-when-done")});
    for (QProcess* worker : {a.get(), b.get()}) {
        ASSERT_TRUE(worker->waitForFinished(60000));
        EXPECT_EQ(worker->exitCode(), 0) << worker->readAllStandardError().toStdString();
    }
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE claims <> 1 OR state <> 'done'")),
              0);
    const QList<QByteArray> requests = Requests(log);
    EXPECT_EQ(requests.size(), 20);
    EXPECT_EQ(QSet<QByteArray>(requests.begin(), requests.end()).size(), 20);
    EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
              Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 20)));
}

// Workers with pages in flight store what one worker with one page at a time stores: every
// page asked for once and stored once, the same rows in every city.
TEST_F(SharedSweep, WorkersWithPagesInFlightStoreWhatOnePageAtATimeStores) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("50")});
    const QStringList cities = TianjinCities().mid(TianjinCities().size() - 3);
    const std::vector<std::string> sweep = {
        "--base-url", S(server.baseUrl()), "--province", "天津市", "--city",
        S(cities[0]), "--all-cities",      "--pages",    "5"};
    const int jobs = 15;
    const struct {
        const char* what;
        QList<QStringList> workers; // the arguments of each worker, side by side
    } cases[] = {
        {"one page at a time", {{U("--parallel"), U("1")}}},
        {"one worker, 8 in flight", {{U("--parallel"), U("8")}}},
        {"two workers, 4 in flight each", {{U("--parallel"), U("4")}, {U("--parallel"), U("4")}}},
        {"16 in flight under a rate cap", {{U("--parallel"), U("16"), U("--max-rate"), U("40")}}},
    };
    QHash<QString, QList<QStringList>> first; // per city, as the first case stored them
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uri = cluster->NewDatabase();
        const qsizetype before = Requests(log).size();
        const QString id = Plan(sweep);
        std::vector<std::unique_ptr<QProcess>> workers;
        for (const QStringList& args : c.workers)
            workers.push_back(StartWorker(args + QStringList{U("--exit-when-done")}));
        int pages = 0;
        for (auto& worker : workers) {
            ASSERT_TRUE(worker->waitForFinished(60000));
            EXPECT_EQ(worker->exitCode(), 0) << worker->readAllStandardError().toStdString();
            const QString out = QString::fromUtf8(worker->readAllStandardOutput());
            const QRegularExpressionMatch done =
                QRegularExpression(U("工作进程已结束. 完成 (\\d+) 页, 失败 0 页")).match(out);
            ASSERT_TRUE(done.hasMatch()) << S(out);
            pages += done.captured(1).toInt();
        }
        EXPECT_EQ(pages, jobs);
        const QList<QByteArray> requests = Requests(log).mid(before);
        EXPECT_EQ(requests.size(), jobs);
        EXPECT_EQ(QSet<QByteArray>(requests.begin(), requests.end()).size(), jobs);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done' AND claims = 1")),
                  jobs);
        for (const QString& city : cities) {
            const QList<QStringList> rows = Sorted(StoredRows(uri, city));
            EXPECT_EQ(rows, Sorted(ExpectedRows(server.baseUrl(), city, 1, 5))) << S(city);
            if (!first.contains(city))
                first.insert(city, rows);
            EXPECT_EQ(rows, first.value(city)) << S(city);
        }
    }
}

// A worker with 8 pages in flight holds several jobs at once, never more than 8, and keeps
// every one of them: a second worker waiting beside it takes none of them from it, even
// with a lease shorter than the wait for the last of them.
TEST_F(SharedSweep, AWorkerHoldsUpToItsPagesInFlightAndKeepsTheirLeases) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1000")});
    Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "河西区", "--pages",
          "12"});
    const QStringList shortLease = {U("--lease-seconds"), U("2"), U("--exit-when-done")};
    std::unique_ptr<QProcess> many = StartWorker(QStringList{U("--parallel"), U("8")} + shortLease);
    const QString heldByMany =
        QStringLiteral("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed' AND worker "
                       "LIKE '%:%1:%'")
            .arg(many->processId());
    std::unique_ptr<QProcess> single;
    qint64 most = 0;
    while (many->state() != QProcess::NotRunning) {
        const qint64 held = Query(heldByMany);
        most = std::max(most, held);
        if (held > 0 && !single)
            single = StartWorker(shortLease);
        many->waitForFinished(20);
    }
    ASSERT_TRUE(single);
    ASSERT_TRUE(single->waitForFinished(60000));
    EXPECT_GT(most, 1);
    EXPECT_LE(most, 8);
    for (QProcess* worker : {many.get(), single.get()}) {
        EXPECT_EQ(worker->exitCode(), 0);
        const QByteArray err = worker->readAllStandardError();
        EXPECT_EQ(err.indexOf("租约已过期"), -1) << err.toStdString();
    }
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE claims <> 1 OR state <> 'done'")),
              0);
    EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
              Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 12)));
}

// Ctrl-C stores the page under way; SIGTERM drops every page in flight. Either way every
// other job held goes back to the queue at once, and another worker finishes the sweep
// with every page stored once.
TEST_F(SharedSweep, AWorkerStoppedWithPagesInFlightGivesBackEveryJobItHolds) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
    const struct {
        const char* what;
        int signal;
        int done;
    } cases[] = {{"SIGINT", SIGINT, 1}, {"SIGTERM", SIGTERM, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uri = cluster->NewDatabase();
        const qsizetype before = Requests(log).size();
        Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "河西区",
              "--pages", "10"});
        std::unique_ptr<QProcess> worker = StartWorker({U("--parallel"), U("4")});
        WaitForRequests(log, static_cast<int>(before) + 2);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed'")), 4);
        ::kill(static_cast<pid_t>(worker->processId()), c.signal);
        // A second within the page's own delay: nothing waited for the server's answers.
        ASSERT_TRUE(worker->waitForFinished(c.signal == SIGTERM ? 1400 : 5000));
        EXPECT_EQ(worker->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(worker->exitCode(), 0) << worker->readAllStandardError().toStdString();
        EXPECT_NE(worker->readAllStandardOutput().indexOf(
                      QStringLiteral("完成 %1 页").arg(c.done).toUtf8()),
                  -1);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed'")), 0);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'")), c.done);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'waiting'")),
                  10 - c.done);

        std::unique_ptr<QProcess> second =
            StartWorker({U("--parallel"), U("4"), U("--exit-when-done")});
        ASSERT_TRUE(second->waitForFinished(60000));
        EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
        EXPECT_NE(second->readAllStandardOutput().indexOf(
                      QStringLiteral("完成 %1 页, 失败 0 页").arg(10 - c.done).toUtf8()),
                  -1);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done'")), 10);
        EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
                  Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 10)));
    }
}

// Ctrl-C lets the page under way finish and be stored; SIGTERM drops it and gives the job
// back at once.
TEST_F(SharedSweep, CtrlCFinishesThePageAndSigtermAbandonsIt) {
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
    const struct {
        const char* what;
        int signal;
        const char* pageOne;
        int rows;
    } cases[] = {{"SIGINT", SIGINT, "done", 1}, {"SIGTERM", SIGTERM, "waiting", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uri = cluster->NewDatabase();
        const qsizetype before = Requests(log).size();
        Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "河西区",
              "--pages", "2"});
        std::unique_ptr<QProcess> worker = StartWorker({});
        WaitForRequests(log, static_cast<int>(before) + 1);
        ::kill(static_cast<pid_t>(worker->processId()), c.signal);
        ASSERT_TRUE(worker->waitForFinished(10000));
        EXPECT_EQ(worker->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(worker->exitCode(), 0);
        EXPECT_EQ(Requests(log).size(), before + 1);
        EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM quillon_jobs WHERE page = 1 AND "
                                       "state = '%1'")
                            .arg(U(c.pageOne))),
                  1);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE page = 2 AND "
                          "state = 'waiting' AND claims = 0")),
                  1);
        EXPECT_EQ(StoredRows(uri, U("河西区")),
                  c.rows ? ExpectedRows(server.baseUrl(), U("河西区"), 1, 1)
                         : QList<QStringList>{});
        EXPECT_NE(worker->readAllStandardOutput().indexOf(
                      QStringLiteral("完成 %1 页").arg(c.rows).toUtf8()),
                  -1);
    }
}

// A busy answer is waited out as in a search; a page that fails three times is marked
// failed with its error, and the sweep still ends, with one page at a time or several.
TEST_F(SharedSweep, BusyPagesAreRetriedAndAPageFailingThreeTimesIsMarkedFailed) {
    const struct {
        const char* parallel;
        // With pages in flight the busy page may have been asked again before the worker
        // came to it, so the countdown need not show.
        bool countdown;
    } cases[] = {{"1", true}, {"4", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parallel);
        // A page is busy on its first request only: each case has a server of its own.
        DemoDirectoryProcess server({U("--log-requests"), log, U("--status-page"), U("2=404"),
                                     U("--busy-page"), U("3=503:1")});
        uri = cluster->NewDatabase();
        const qsizetype before = Requests(log).size();
        Plan({"--base-url", S(server.baseUrl()), "--province", "天津市", "--city", "河西区",
              "--pages", "3"});
        std::unique_ptr<QProcess> worker =
            StartWorker({U("--exit-when-done"), U("--parallel"), U(c.parallel)});
        ASSERT_TRUE(worker->waitForFinished(60000));
        EXPECT_EQ(worker->exitCode(), 0);
        const QString out = QString::fromUtf8(worker->readAllStandardOutput());
        const QString err = QString::fromUtf8(worker->readAllStandardError());
        if (c.countdown) {
            EXPECT_NE(out.indexOf(U("服务器繁忙, 等待 1 秒后重试 (第 1 次)")), -1) << S(out);
        }
        EXPECT_NE(out.indexOf(U("完成 2 页, 失败 1 页")), -1) << S(out);
        EXPECT_EQ(err.count(U("河西区 第 2 页 读取失败: 服务器返回错误 404")), 3) << S(err);
        EXPECT_NE(err.indexOf(U("(第 3 次失败, 已标记为失败)")), -1) << S(err);

        const QList<QByteArray> requests = Requests(log).mid(before);
        EXPECT_EQ(requests.size(), 1 + 3 + 2); // page 2 three times, page 3 twice
        const CliResult status = Cli({"status", "--queue", S(uri)});
        EXPECT_EQ(status.status, 0);
        EXPECT_NE(status.out.find("完成 2, 失败 1, 等待 0, 进行中 0"), std::string::npos)
            << status.out;
        EXPECT_NE(status.out.find("  失败: 河西区 第 2 页: 服务器返回错误 404"), std::string::npos)
            << status.out;
        EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
                  Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 1) +
                         ExpectedRows(server.baseUrl(), U("河西区"), 3, 3)));
    }
}

TEST_F(SharedSweep, CommandsRefuseWhatTheyCannotWorkWith) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"worker", "--queue", "harvest.db3"}, "--queue 需要 PostgreSQL 连接地址"},
        {{"plan", "--queue", S(uri), "--province", "天津市", "--city", "不存在区"},
         "\"天津市\" 没有城市 \"不存在区\"."},
        {{"plan", "--queue", S(uri), "--pages", "101"}, "搜索页数 101 不在 0 到 100 之间."},
        {{"worker", "--queue", S(uri), "--sweep", "999"}, "队列中没有扫描 999."},
        {{"status", "--queue", S(uri), "--sweep", "999"}, "队列中没有扫描 999."},
        {{"search", "--db", S(uri), "--resume"}, "--resume 只用于数据库文件"},
        {{"worker", "--queue", S(uri), "--parallel", "17"}, "--parallel: Value 17 not in range"},
        {{"worker", "--queue", S(uri), "--parallel", "0"}, "--parallel: Value 0 not in range"},
        {{"worker", "--queue", S(uri), "--max-rate", "-1"},
         "--max-rate: 每秒最多请求数应为 0 (不限) 或 1/3600 到 1000 之间的数, 而不是 -1."},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
