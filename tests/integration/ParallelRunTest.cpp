#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/KilledRuns.h"
#include "tests/integration/LoggedArrivals.h"
#include "tests/integration/StoredTable.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Outcome {
    int status = -1;
    QList<QStringList> rows;
    QByteArray exported;
    std::string summary; // the last line of the output
};

// One run against a server of its own (busy pages are busy once per server), into a
// database and an export of its own.
Outcome SearchOnce(const QStringList& demoArgs, std::vector<std::string> args, int parallel,
                   const QString& table, quint16& port) {
    // The same port each time: the blog addresses carry it.
    DemoDirectoryProcess server(demoArgs + QStringList{U("--port"), QString::number(port)});
    port = server.port();
    QTemporaryDir dir;
    const QString db = dir.filePath(U("run.db3"));
    const QString rows = dir.filePath(U("rows.txt"));
    args.insert(args.begin(), "search");
    for (const std::string& a :
         {std::string("--base-url"), server.baseUrl().toStdString(), std::string("--db"),
          db.toStdString(), std::string("--export-rows"), rows.toStdString(),
          std::string("--parallel"), std::to_string(parallel)})
        args.push_back(a);
    const CliResult r = Cli(args);
    Outcome o;
    o.status = r.status;
    o.rows = StoredRows(db, table);
    o.exported = FileBytes(rows);
    // The summary line, up to the database file, which differs from run to run.
    const std::size_t at = r.out.find("搜索已停止.");
    if (at != std::string::npos)
        o.summary = r.out.substr(at, r.out.find(", 数据库", at) - at);
    return o;
}

TEST(ParallelRun, StoresRowForRowWhatOneAtATimeStores) {
    const struct {
        const char* what;
        QStringList demo;
        std::vector<std::string> args;
        const char* table;
        int status;
    } cases[] = {
        {"one city",
         {},
         {"--province", "北京市", "--city", "东城区", "--pages", "12"},
         "东城区",
         0},
        {"a name search",
         {},
         {"--province", "北京市", "--city", "西城区", "--name", "张三", "--pages", "8"},
         "西城区",
         0},
        {"pages answered late",
         {U("--delay-ms"), U("40")},
         {"--province", "天津市", "--city", "和平区", "--pages", "12"},
         "和平区",
         0},
        {"busy and reset pages",
         {U("--busy-page"), U("3=429:1"), U("--busy-page"), U("5=503:1"), U("--reset-pages"),
          U("7")},
         {"--province", "北京市", "--city", "东城区", "--pages", "10"},
         "东城区",
         0},
        {"a rate limit",
         {U("--rate-limit"), U("6:2")},
         {"--province", "北京市", "--city", "东城区", "--pages", "10"},
         "东城区",
         0},
        // An all-cities run pauses between pages, so it goes one page at a time whatever
        // --parallel says; one page a city has no pause to wait out.
        {"all cities", {}, {"--province", "北京市", "--all-cities", "--pages", "1"}, "东城区", 0},
        {"the failure rule ends the run",
         {U("--fail-pages"), U("2,4,6,8")},
         {"--province", "北京市", "--city", "东城区", "--pages", "12"},
         "东城区",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quint16 port = 0;
        const Outcome one = SearchOnce(c.demo, c.args, 1, U(c.table), port);
        const Outcome many = SearchOnce(c.demo, c.args, 8, U(c.table), port);
        EXPECT_EQ(one.status, c.status);
        EXPECT_EQ(many.status, one.status);
        EXPECT_FALSE(one.rows.isEmpty());
        EXPECT_EQ(many.rows, one.rows);
        EXPECT_EQ(many.exported, one.exported);
        EXPECT_FALSE(one.summary.empty());
        EXPECT_EQ(many.summary, one.summary);
    }
}

// Ctrl-C with pages in flight keeps the rows of the pages handed on and drops the rest;
// --resume then asks exactly for the pages not stored, and the table ends up as one
// uninterrupted run leaves it.
TEST(ParallelRun, StopInFlightThenResumeStoresEachRowOnce) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    const QString db = dir.filePath(U("run.db3"));
    DemoDirectoryProcess server({U("--delay-ms"), U("300"), U("--log-times"), times});
    const std::vector<std::string> args = {
        "search",     "--base-url",     server.baseUrl().toStdString(),
        "--province", "北京市",         "--city",
        "东城区",     "--pages",        "12",
        "--db",       db.toStdString(), "--parallel",
        "8"};
    std::thread sender([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && LoggedArrivals(times).size() < 6)
            std::this_thread::sleep_for(10ms);
        ::kill(::getpid(), SIGINT);
    });
    const CliResult stopped = Cli(args);
    sender.join();
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    const QList<QStringList> before = StoredRows(db, U("东城区"));
    ASSERT_LT(before.size(), 12 * 50);
    const qsizetype asked = LoggedArrivals(times).size();

    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const CliResult resumed = Cli(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const QList<QStringList> after = StoredRows(db, U("东城区"));
    EXPECT_EQ(after.mid(0, before.size()), before);
    // Pages are handed on in order, so the stop left 1..N-1 done; only N..12 are asked again.
    const std::string mark = "东城区 共 12 页, 第 ";
    const std::size_t at = resumed.out.find(mark);
    ASSERT_NE(at, std::string::npos) << resumed.out;
    const int firstOpen = std::stoi(resumed.out.substr(at + mark.size()));
    EXPECT_EQ(LoggedArrivals(times).size() - asked, 12 - (firstOpen - 1));

    QTemporaryDir other;
    const QString whole = other.filePath(U("whole.db3"));
    std::vector<std::string> once = args;
    once[once.size() - 3] = whole.toStdString();
    ASSERT_EQ(Cli(once).status, 0);
    EXPECT_EQ(after, StoredRows(whole, U("东城区")));
}

// Killed while pages are in flight and their rows go in, a run continued with --resume
// ends with the table one uninterrupted run leaves: no page lost, none stored twice.
TEST(ParallelRun, KilledInFlightThenResumedStoresEachRowOnce) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    const QString db = dir.filePath(U("run.db3"));
    DemoDirectoryProcess server({U("--delay-ms"), U("60"), U("--members-per-page"), U("400"),
                                 U("--pages-per-city"), U("30"), U("--log-times"), times});
    const QStringList args =
        QStringList{U("search"), U("--base-url"), server.baseUrl(), U("--db"), db} +
        U("--province 北京市 --city 东城区 --pages 30 --parallel 8").split(QLatin1Char(' '));
    // Later kills come after more pages were asked for: each lands at another point of the
    // run, also while a page's rows are being stored.
    KillRunsAfterArrivals(args, times, {4, 9, 13});
    QProcess last;
    last.start(QStringLiteral(QUILLON_CLI), args + QStringList{U("--resume")});
    ASSERT_TRUE(last.waitForFinished(120000));
    ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();

    QTemporaryDir other;
    const QString whole = other.filePath(U("whole.db3"));
    std::vector<std::string> once;
    for (const QString& a : args)
        once.push_back((a == db ? whole : a).toStdString());
    once[once.size() - 1] = "1";
    ASSERT_EQ(Cli(once).status, 0);
    const QList<QStringList> expected = StoredRows(whole, U("东城区"));
    ASSERT_GT(expected.size(), 29 * 400); // every page, nearly 400 members each
    EXPECT_EQ(StoredRows(db, U("东城区")), expected);
}

// The largest number of requests that arrived within `span` seconds of each other.
int MostWithin(const QList<LoggedArrival>& arrivals, double span) {
    QList<double> t;
    for (const LoggedArrival& a : arrivals)
        t << a.seconds;
    std::sort(t.begin(), t.end());
    int most = 0;
    for (qsizetype i = 0, j = 0; i < t.size(); ++i) {
        while (t[i] - t[j] >= span)
            ++j;
        most = std::max(most, static_cast<int>(i - j + 1));
    }
    return most;
}

TEST(ParallelRun, PagesGoOutTogetherButNeverMoreThanAsked) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--delay-ms"), U("1000"), U("--log-times"), times});
    const CliResult r =
        Cli({"search", "--base-url", server.baseUrl().toStdString(), "--province", "北京市",
             "--city", "东城区", "--pages", "16", "--no-db", "--parallel", "6"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    ASSERT_EQ(arrivals.size(), 16);
    // Within one answer's delay at most the 6 asked for were sent, and the pace got there.
    EXPECT_EQ(MostWithin(arrivals, 0.9), 6);
    // Each page's progress line carries the pace, refreshed while the first is awaited (with
    // the pages then in flight, not a stale nothing).
    const QString out = QString::fromStdString(r.out);
    EXPECT_TRUE(out.contains(
        QRegularExpression(U("^1/18 东城区 页 1/16( \\| 并发 [1-6] \\| 每分钟 0 页)?\n"))))
        << r.out;
    EXPECT_TRUE(out.contains(
        QRegularExpression(U("\n1/18 东城区 页 16/16 \\| 并发 [0-6] \\| 每分钟 [1-9][0-9]* 页\n"))))
        << r.out;
}

// With the random pause the next page is asked for after it, not while it lasts: one page
// at a time, whatever --parallel says.
TEST(ParallelRun, TheRandomPauseKeepsOnePageAtATime) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--log-times"), times});
    const CliResult r =
        Cli({"search", "--base-url", server.baseUrl().toStdString(), "--province", "北京市",
             "--city", "东城区", "--pages", "2", "--no-db", "--parallel", "8", "--sleep"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_GE(arrivals[1].seconds - arrivals[0].seconds, 2.0); // the pause is 2 to 18 s
    EXPECT_EQ(r.out.find("并发"), std::string::npos) << r.out;
}

TEST(ParallelRun, MaxRateSpacesTheRequestsAndParallelIsBounded) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--log-times"), times});
    const CliResult r =
        Cli({"search", "--base-url", server.baseUrl().toStdString(), "--province", "北京市",
             "--city", "东城区", "--pages", "8", "--no-db", "--parallel", "8", "--max-rate", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    QList<LoggedArrival> arrivals = LoggedArrivals(times);
    ASSERT_EQ(arrivals.size(), 8);
    // 4 a second: never two requests within a quarter of a second (with the clock's slack).
    EXPECT_EQ(MostWithin(arrivals, 0.2), 1);

    EXPECT_EQ(Cli({"search", "--base-url", "http://127.0.0.1:1/", "--province", "北京市", "--city",
                   "东城区", "--parallel", "17", "--no-db"})
                  .status,
              2);
}

} // namespace
