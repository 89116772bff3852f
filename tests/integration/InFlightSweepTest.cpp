#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/KilledRuns.h"
#include "tests/integration/LoggedArrivals.h"
#include "tests/integration/StoredTable.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The city and page a logged request asked for.
struct AskedPage {
    QString city;
    int page = 0;
    double seconds = 0;
};

QList<AskedPage> AskedPages(const QString& times) {
    QList<AskedPage> pages;
    for (const LoggedArrival& a : LoggedArrivals(times)) {
        const QList<QByteArray> parts = a.requestLine.split(' ');
        if (parts.size() < 2)
            continue;
        const QUrlQuery query(QUrl(QString::fromLatin1(parts[1])));
        pages << AskedPage{query.queryItemValue(U("city"), QUrl::FullyDecoded),
                           query.queryItemValue(U("index")).toInt(), a.seconds};
    }
    return pages;
}

QStringList Tables(const QString& file) {
    QStringList tables;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1", -1,
                           &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            tables << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return tables;
}

std::vector<std::string> Args(const QString& text) {
    std::vector<std::string> args;
    for (const QString& a : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(a.toStdString());
    return args;
}

// Behind a page that stalls, the pages after it are fetched only up to the window: a page
// read but not handed on counts as one in flight.
TEST(InFlightSweep, LookAheadStaysWithinTheWindowBehindAStalledPage) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--stall-pages"), U("2"), U("--log-times"), times});
    const CliResult r =
        Cli(Args(U("search --province 北京市 --city 东城区 --pages 40 --no-db --no-retry "
                   "--timeout 3 --parallel 8 --base-url ") +
                 server.baseUrl()));
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<AskedPage> asked = AskedPages(times);
    ASSERT_EQ(asked.size(), 40);
    const auto stalled =
        std::find_if(asked.begin(), asked.end(), [](const AskedPage& a) { return a.page == 2; });
    ASSERT_NE(stalled, asked.end());
    // While page 2 hung, page 1 was handed on and at most the window's 8 pages came in.
    const auto during = std::count_if(asked.begin(), asked.end(), [&](const AskedPage& a) {
        return a.seconds < stalled->seconds + 2.5;
    });
    EXPECT_LE(during, 10);
    EXPECT_GE(during, 4); // but pages did go on ahead
}

// Huge pages are held back by their bytes as well: behind a stalled page only a few of
// them are read ahead, whatever the window.
TEST(InFlightSweep, LookAheadOfHugePagesStaysWithinAFewPages) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    DemoDirectoryProcess server({U("--stall-pages"), U("2"), U("--huge-pages"), U("1,3,4,5,6,7,8"),
                                 U("--huge-mb"), U("20"), U("--log-times"), times});
    const CliResult r =
        Cli(Args(U("search --province 北京市 --city 东城区 --pages 8 --no-db --no-retry "
                   "--timeout 8 --parallel 16 --base-url ") +
                 server.baseUrl()));
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<AskedPage> asked = AskedPages(times);
    ASSERT_EQ(asked.size(), 8);
    const auto stalled =
        std::find_if(asked.begin(), asked.end(), [](const AskedPage& a) { return a.page == 2; });
    ASSERT_NE(stalled, asked.end());
    // Page 1 showed the size; then page 2 and two more of 20 MB fit in 64 MB. (The stall is
    // long: reading page 1 itself takes a while in a sanitizer build.)
    const auto during = std::count_if(asked.begin(), asked.end(), [&](const AskedPage& a) {
        return a.seconds < stalled->seconds + 7.5;
    });
    EXPECT_LE(during, 4);
    EXPECT_GE(during, 3);
}

// --max-rate holds at every --parallel, one request at a time included.
TEST(InFlightSweep, TheRateCapHoldsAtEveryParallel) {
    for (const int parallel : {1, 4}) {
        SCOPED_TRACE(parallel);
        QTemporaryDir dir;
        const QString times = dir.filePath(U("times.log"));
        DemoDirectoryProcess server({U("--log-times"), times});
        const CliResult r = Cli(Args(U("search --province 北京市 --city 东城区 --pages 8 --no-db "
                                       "--max-rate 5 --parallel %1 --base-url %2")
                                         .arg(parallel)
                                         .arg(server.baseUrl())));
        ASSERT_EQ(r.status, 0) << r.err;
        const QList<AskedPage> asked = AskedPages(times);
        ASSERT_EQ(asked.size(), 8);
        for (qsizetype i = 1; i < asked.size(); ++i)
            EXPECT_GE(asked[i].seconds - asked[i - 1].seconds, 0.17) << i;
    }
}

// Settings no run could keep are refused before anything is asked for, with exit 2 and a
// short message, by search and worker alike.
TEST(InFlightSweep, PaceSettingsNoRunCouldKeepAreRefused) {
    const char* const rates[] = {"nan", "inf", "-1", "1e-9", "1e-12", "1001", "1e308", "fast"};
    for (const char* command :
         {"search --province 北京市 --city 东城区 --no-db --base-url http://127.0.0.1:1/",
          "worker --queue postgresql://nobody@127.0.0.1:1/none"}) {
        for (const char* rate : rates) {
            SCOPED_TRACE(std::string(command) + " " + rate);
            std::vector<std::string> args = Args(U(command));
            args.push_back("--max-rate");
            args.push_back(rate);
            const CliResult r = Cli(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("每秒最多请求数应为 0 (不限) 或 1/3600 到 1000 之间的数"),
                      std::string::npos)
                << r.err;
            EXPECT_LT(r.err.size(), 200u) << r.err;
        }
        for (const char* parallel : {"0", "17"}) {
            std::vector<std::string> args = Args(U(command));
            args.push_back("--parallel");
            args.push_back(parallel);
            EXPECT_EQ(Cli(args).status, 2) << command << " --parallel " << parallel;
        }
    }
}

// Every city of a province with pages in flight: the next city's pages start while the last
// pages of a city are on their way, with no pause; each table gets what a run of its city
// alone stores.
TEST(InFlightSweep, AllCitiesKeepPagesInFlightAcrossCities) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    const QString db = dir.filePath(U("all.db3"));
    DemoDirectoryProcess server({U("--delay-ms"), U("150"), U("--log-times"), times});
    const CliResult r = Cli(Args(U("search --province 北京市 --all-cities --pages 3 --parallel 8 "
                                   "--db %1 --base-url %2")
                                     .arg(db, server.baseUrl())));
    ASSERT_EQ(r.status, 0) << r.err;
    const QList<AskedPage> asked = AskedPages(times);
    QStringList order;
    std::map<QString, std::pair<double, double>> spans; // first and last arrival per city
    for (const AskedPage& a : asked) {
        if (!order.contains(a.city))
            order << a.city;
        auto [it, fresh] = spans.try_emplace(a.city, a.seconds, a.seconds);
        it->second.first = std::min(it->second.first, a.seconds);
        it->second.second = std::max(it->second.second, a.seconds);
    }
    ASSERT_GE(order.size(), 10);
    EXPECT_EQ(asked.size(), order.size() * 3);
    // A city's first page asked for before the last page of the city before it was answered
    // (150 ms after it was asked for).
    int overlapping = 0;
    for (qsizetype i = 1; i < order.size(); ++i)
        overlapping += spans[order[i]].first < spans[order[i - 1]].second + 0.1 ? 1 : 0;
    EXPECT_GE(overlapping, order.size() / 2) << r.out;
    EXPECT_EQ(r.out.find("后执行"), std::string::npos); // no pause between pages

    const QStringList tables = Tables(db);
    ASSERT_EQ(tables.size(), order.size());
    const QString single = dir.filePath(U("single.db3"));
    for (const QString& city : tables) {
        SCOPED_TRACE(city.toStdString());
        ASSERT_EQ(Cli(Args(U("search --province 北京市 --city %1 --pages 3 --db %2 --base-url %3")
                               .arg(city, single, server.baseUrl())))
                      .status,
                  0);
        EXPECT_EQ(StoredRows(db, city), StoredRows(single, city));
    }
}

// Killed while pages of several cities are in flight, an all-cities run continued with
// --resume ends with the tables one uninterrupted run leaves.
TEST(InFlightSweep, AllCitiesKilledInFlightThenResumedStoresEachRowOnce) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    const QString db = dir.filePath(U("run.db3"));
    DemoDirectoryProcess server(
        {U("--delay-ms"), U("40"), U("--members-per-page"), U("300"), U("--log-times"), times});
    const QStringList args =
        QStringList{U("search"), U("--base-url"), server.baseUrl(), U("--db"), db} +
        U("--province 天津市 --all-cities --pages 4 --parallel 8").split(QLatin1Char(' '));
    KillRunsAfterArrivals(args, times, {5, 17, 30});
    QProcess last;
    last.start(QStringLiteral(QUILLON_CLI), args + QStringList{U("--resume")});
    ASSERT_TRUE(last.waitForFinished(180000));
    ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();

    QTemporaryDir other;
    const QString whole = other.filePath(U("whole.db3"));
    QStringList once = args;
    once[once.indexOf(db)] = whole;
    QProcess uninterrupted;
    uninterrupted.start(QStringLiteral(QUILLON_CLI), once);
    ASSERT_TRUE(uninterrupted.waitForFinished(180000));
    ASSERT_EQ(uninterrupted.exitCode(), 0);
    const QStringList tables = Tables(whole);
    ASSERT_GE(tables.size(), 10);
    EXPECT_EQ(Tables(db), tables);
    for (const QString& city : tables)
        EXPECT_EQ(StoredRows(db, city), StoredRows(whole, city)) << city.toStdString();
}

// A server gone for over a minute mid-run: every page in flight fails at once, yet only one
// page at a time asks again, so the run counts failures as one page at a time would and
// rides the outage out.
TEST(InFlightSweep, AnOutageIsRiddenOutAsOnePageAtATimeRidesItOut) {
    QTemporaryDir dir;
    const QString times = dir.filePath(U("times.log"));
    const QStringList demo = {U("--delay-ms"), U("100"), U("--log-times"), times};
    auto server = std::make_unique<DemoDirectoryProcess>(demo);
    const quint16 port = server->port();
    QProcess cli;
    cli.start(
        QStringLiteral(QUILLON_CLI),
        QStringList{U("search"), U("--base-url"), server->baseUrl(), U("--no-db")} +
            U("--province 北京市 --city 东城区 --pages 30 --parallel 16").split(QLatin1Char(' ')));
    ASSERT_TRUE(cli.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (LoggedArrivals(times).size() < 12 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    server.reset(); // gone, the pages in flight with it
    std::this_thread::sleep_for(68s);
    server = std::make_unique<DemoDirectoryProcess>(
        QStringList{U("--port"), QString::number(port)} + demo);
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_EQ(cli.exitCode(), 0) << out.toStdString();
    // The page that asked through the outage failed; every other page was read.
    const QRegularExpressionMatch read =
        QRegularExpression(U("读取 (\\d+) 页")).match(out.section(U("搜索已停止."), -1));
    ASSERT_TRUE(read.hasMatch()) << out.toStdString();
    EXPECT_GE(read.captured(1).toInt(), 29) << out.toStdString();
}

} // namespace
