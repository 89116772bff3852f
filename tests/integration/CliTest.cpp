#include "ComponentPack/ZoCodePage.h"
#include "cli/CliMain.h"
#include "cli/CliSearchView.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/TextExport.h"
#include "search/ShutDown.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"
#include "tests/integration/StoredTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(QuillonCli, UrlPrintsTheRequestAddress) {
    const CliResult r = Cli({"url", "--base-url", "http://h/", "--province", "北京市", "--city",
                             "东城区", "--age-to", "30", "--gender", "male", "--page", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "http://h/findFriend.do?index=2&type=5&province=%E5%8C%97%E4%BA%AC%E5%B8%82"
                     "&city=%E4%B8%9C%E5%9F%8E%E5%8C%BA&ageFrom=0&ageTo=30&gender=M\n");
    EXPECT_EQ(Cli({"url", "--base-url", "http://h/", "--name", "张 三"}).out,
              "http://h/findFriend.do?index=1&type=6&name=张 三\n");
}

TEST(QuillonCli, PagePrintsMembersOrTheError) {
    DemoDirectoryProcess server({U("--status-page"), U("2=404")});
    const std::string base = server.baseUrl().toStdString();
    const CliResult ok = Cli({"page", base + "findFriend.do?index=1&type=6&name=abc"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("50 entries, 49 members"), std::string::npos) << ok.out;
    const CliResult missing = Cli({"page", base + "findFriend.do?index=2&type=6&name=abc"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
}

// As its own process, so that a crash shows as one.
TEST(QuillonCli, PageRefusesADeeplyNestedPageWithAMessage) {
    DemoDirectoryProcess server({U("--nested-pages"), U("1")});
    QProcess cli;
    cli.start(QStringLiteral(QUILLON_CLI),
              {U("page"), server.baseUrl() + U("findFriend.do?index=1&type=6&name=abc")});
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
              U("error: 页面嵌套过深 (超过 512 层), 无法读取.\n"));
    EXPECT_EQ(cli.readAllStandardOutput(), QByteArray());
}

TEST(QuillonCli, PageReadsAPageNestedBelowTheLimit) {
    DemoDirectoryProcess server({U("--nested-pages"), U("1"), U("--nested-depth"), U("400")});
    const CliResult r =
        Cli({"page", server.baseUrl().toStdString() + "findFriend.do?index=1&type=6&name=abc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("50 entries, 49 members"), std::string::npos) << r.out;
}

TEST(QuillonCli, SearchRefusesBadConditionsWithStatus2) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--province", "火星"}, "未知的省份 \"火星\". 可选: 北京市, 天津市"},
        {{"--province", "天津市", "--city", "东城区"},
         "\"天津市\" 没有城市 \"东城区\". 可选: 和平区, 河东区"},
        {{"--pages", "101"}, "搜索页数 101 不在 0 到 100 之间."},
        {{"--age-to", "1"}, "--age-to 可选 0 (不限) 或 2 到 99."},
        {{"--age-from", "100"}, "--age-from 可选 0 到 99."},
        {{"--age-from", "30", "--age-to", "20"}, "年龄段选择错误,正确: 20~30"},
        {{"--name", ""}, "搜索名称不能为空."},
        {{"--db-only"}, "未勾选写入数据库."},
    };
    for (const auto& c : cases) {
        // Nothing may be requested: the address leads nowhere, and no database is written.
        std::vector<std::string> args = {"search", "--no-db", "--base-url", "http://127.0.0.1:9/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// A folder named as the database is refused before the run, as a run in the window is.
TEST(QuillonCli, SearchRefusesAFolderAsTheDatabase) {
    QTemporaryDir dir;
    const CliResult r = Cli({"search", "--db", dir.path().toStdString(), "--base-url",
                             "http://127.0.0.1:9/", "--pages", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--db \"" + dir.path().toStdString() + "\" 不是一个文件.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(QuillonCli, SearchWritesTheDatabaseAndTheThreeExports) {
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("sub/run.db3"));
    const QString blog = dir.filePath(QStringLiteral("blog.txt"));
    const QString mail = dir.filePath(QStringLiteral("mail.txt"));
    const QString rows = dir.filePath(QStringLiteral("rows.txt"));
    const CliResult r =
        Cli({"search", "--base-url", server.baseUrl().toStdString(), "--mail-domain",
             "mail.example", "--province", "天津市", "--city", "河西区", "--pages", "2", "--db",
             db.toStdString(), "--export-blog", blog.toStdString(), "--export-mail",
             mail.toStdString(), "--export-rows", rows.toStdString()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("读取 2 页, 记录 98 条"), std::string::npos) << r.out;
    EXPECT_TRUE(QFile::exists(db));

    const QList<TUserRecord> expected =
        ExpectedRecords(U("天津市"), U("河西区"), 1, server.baseUrl(), U("mail.example")) +
        ExpectedRecords(U("天津市"), U("河西区"), 2, server.baseUrl(), U("mail.example"));
    EXPECT_EQ(ReadFile(blog), ExportText(TExportForm::BlogAddress, expected));
    EXPECT_EQ(ReadFile(mail), ExportText(TExportForm::EMail, expected));
    EXPECT_EQ(ReadFile(rows), ExportText(TExportForm::All, expected));
    EXPECT_TRUE(ReadFile(rows).startsWith(Zo::ToGbk(U("用户名: "))));
}

TEST(QuillonCli, SearchEndedByFailuresExitsWith1) {
    DemoDirectoryProcess server({U("--fail-pages"), U("all")});
    const CliResult r =
        Cli({"search", "--no-db", "--base-url", server.baseUrl().toStdString(), "--pages", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("读取 0 页"), std::string::npos) << r.out;
}

TEST(QuillonCli, EachFailedPageIsPrintedWithItsReason) {
    DemoDirectoryProcess server({U("--status-page"), U("2=404"), U("--garbage-pages"), U("3"),
                                 U("--pages-per-city"), U("4")});
    const CliResult r =
        Cli({"search", "--no-db", "--no-retry", "--base-url", server.baseUrl().toStdString(),
             "--province", "北京市", "--city", "东城区", "--pages", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines[] = {"东城区 第 2 页 读取失败: 服务器返回错误 404 (",
                                 "东城区 第 3 页 读取失败: 页面中没有元素 \"friendList\".\n"};
    for (const std::string& line : lines)
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("第 1 页"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("读取 2 页, 记录 98 条"), std::string::npos) << r.out;
}

TEST(QuillonCli, InterruptStopsTheRunAndKeepsTheRows) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log});
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    QProcess cli;
    cli.start(QStringLiteral(QUILLON_CLI), {U("search"), U("--base-url"), server.baseUrl(),
                                            U("--pages"), U("3"), U("--sleep"), U("--db"), db});
    ASSERT_TRUE(cli.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !ReadFile(log).contains("GET "))
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms); // into the pause after page 1
    const auto interrupted = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 3s);
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    EXPECT_EQ(ReadFile(log).count("GET "), 1);
    EXPECT_NE(cli.readAllStandardOutput().indexOf("记录 49 条"), -1);
}

// Counts power-off requests instead of turning anything off.
struct CountingShutDown final : IShutDown {
    std::atomic<int> Calls{0};
    void ShutDown() override { ++Calls; }
};

// Ctrl-C ends an all-cities sweep as Stop does, power-off included; SIGTERM and SIGHUP
// (the session or the system ending the program) abandon it and leave the computer on.
// Either way a page hanging in mid-transfer does not hold the end.
TEST(QuillonCli, SignalsEndARunWithinASecondAndOnlyCtrlCPowersOff) {
    const struct {
        const char* what;
        int signal;
        int shutDowns;
    } cases[] = {{"SIGINT", SIGINT, 1}, {"SIGTERM", SIGTERM, 0}, {"SIGHUP", SIGHUP, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.log"));
        const QString db = dir.filePath(QStringLiteral("run.db3"));
        DemoDirectoryProcess server({U("--log-requests"), log, U("--stall-pages"), U("1")});
        CountingShutDown shutDown;
        std::chrono::steady_clock::time_point signalled;
        std::thread sender([&] {
            // The first city's page hangs for the whole time-out, so the run is still going
            // when the signal is sent.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < deadline && ReadFile(log).count("GET ") < 1)
                std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(300ms);
            signalled = std::chrono::steady_clock::now();
            ::kill(::getpid(), c.signal);
        });
        const std::vector<std::string> args = {"quillon-cli",  "search",
                                               "--base-url",   server.baseUrl().toStdString(),
                                               "--pages",      "1",
                                               "--all-cities", "--shutdown",
                                               "--db",         db.toStdString()};
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, &shutDown);
        const auto ended = std::chrono::steady_clock::now();
        sender.join();
        EXPECT_EQ(status, 0) << err.str();
        EXPECT_LT(ended - signalled, 1500ms);
        EXPECT_EQ(shutDown.Calls, c.shutDowns);
        EXPECT_EQ(ReadFile(log).count("GET "), 1);
        EXPECT_NE(out.str().find("搜索已停止. 读取 0 页"), std::string::npos) << out.str();
    }
}

TEST(QuillonCli, ATableThatCannotBeMadeIsPrintedAndExitsWith1) {
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    ASSERT_TRUE(RunSql(db, "CREATE TABLE other (x); CREATE INDEX \"东城区\" ON other (x);"));
    const CliResult r = Cli({"search", "--base-url", server.baseUrl().toStdString(), "--pages", "1",
                             "--db", db.toStdString()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("数据库 \"" + QDir::toNativeSeparators(db).toStdString() +
                         "\" 中已有名为 \"东城区\" 的索引, 不是可以写入的表."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("读取 0 页, 记录 0 条"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(表 )"), std::string::npos) << r.out; // no table was made
}

// Whatever the argument parser echoes back of a misused command line, a password in a
// connection address never shows; nor does a number print as hundreds of digits.
TEST(QuillonCli, UsageErrorsShowNoPasswordAndNoLongNumber) {
    const std::string uri = "postgresql://u:x?SECRET@127.0.0.1:1/q";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"plan", "--queue", uri, uri, "--db"}, 2},
        {{"plan", "--queue=" + uri, "--province"}, 2},
        {{"worker", "--queue", "host=127.0.0.1 password=SECRET dbname=q", "extra"}, 2},
        {{"status", "--queue", "postgresql://u:SEC%52ET@127.0.0.1:1/q", "--bogus", "x"}, 2},
        {{"search", "--base-url", "http://u:SECRET@127.0.0.1:9/", "stray"}, 2},
        {{"plan", "--queue", uri, "--help"}, 0},
        {{"url", "--province", "北京市", "--page", "0"}, 2},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli(c.args);
        const std::string said = r.out + r.err;
        SCOPED_TRACE(said);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(said.empty());
        EXPECT_EQ(said.find("SECRET"), std::string::npos);
        EXPECT_EQ(said.find("SEC%52ET"), std::string::npos);
        EXPECT_EQ(said.find("17976931348623157"), std::string::npos);
        EXPECT_LT(r.err.size(), 400u);
    }
}

// A write the database refuses ends the run at once with exit status 1; the summary and
// the exports hold only the rows the database holds.
TEST(QuillonCli, ADatabaseFaultExitsWith1AndCountsOnlyStoredRows) {
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    const QString rows = dir.filePath(QStringLiteral("rows.txt"));
    const QList<TUserRecord> page1 =
        ExpectedRecords(U("北京市"), U("东城区"), 1, server.baseUrl(), U("example.com"));
    ASSERT_TRUE(FillsUpAfter(db, U("东城区"), page1.size()));
    const CliResult r = Cli({"search", "--base-url", server.baseUrl().toStdString(), "--pages", "3",
                             "--db", db.toStdString(), "--export-rows", rows.toStdString()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("数据库 \"" + QDir::toNativeSeparators(db).toStdString() +
                         "\" 出错, 搜索已停止: SQLite3 Error 19 - database or disk is full"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("读取失败"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("搜索已停止. 读取 2 页, 记录 " + std::to_string(page1.size()) + " 条"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(StoredRows(db, U("东城区")).size(), page1.size());
    EXPECT_EQ(ReadFile(rows), ExportText(TExportForm::All, page1));
}

// The header byte that records the journal mode: 1 rollback journal, 2 write-ahead log.
int JournalHeaderByte(const QString& file) {
    const QByteArray header = ReadFile(file).left(20);
    return header.size() == 20 ? header[18] : -1;
}

// While a run writes a database, a second run into the same folder is refused; killed,
// the first leaves its lock and the file's own journal mode behind for the next run,
// which writes and gives the file its rollback journal back.
TEST(QuillonCli, AKilledRunLeavesTheNextRunFreeAndTheFileInItsOwnJournalMode) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    ASSERT_TRUE(RunSql(db, "PRAGMA journal_mode=DELETE; CREATE TABLE mine (x);"));
    ASSERT_EQ(JournalHeaderByte(db), 1);
    QProcess killed;
    killed.start(QStringLiteral(QUILLON_CLI), {U("search"), U("--base-url"), server.baseUrl(),
                                               U("--pages"), U("20"), U("--db"), db});
    ASSERT_TRUE(killed.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && ReadFile(log).count("GET ") < 2)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(ReadFile(log).count("GET "), 2);

    const std::vector<std::string> again = {"search",  "--base-url", server.baseUrl().toStdString(),
                                            "--pages", "1",          "--city",
                                            "西城区",  "--db",       db.toStdString()};
    const CliResult refused = Cli(again);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(
        refused.err.find(
            "另一个搜索正在写入同一个数据库文件夹 (搜索进度文件 \"" +
            QDir::toNativeSeparators(dir.filePath(QStringLiteral("Sweeps.db3"))).toStdString() +
            "\"), 请等它结束后再开始."),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(log).count("GET "), 2);

    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_EQ(JournalHeaderByte(db), 2); // the log the killed run switched to

    const CliResult next = Cli(again);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("读取 1 页, 记录 49 条"), std::string::npos) << next.out;
    EXPECT_EQ(JournalHeaderByte(db), 1);
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("-wal")));
    EXPECT_EQ(StoredRows(db, U("西城区")).size(), 49);
}

// --resume never begins a finished sweep again; without it the same search starts anew.
TEST(QuillonCli, ResumingAFinishedSweepStoresNothing) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log});
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    const std::vector<std::string> args = {
        "search", "--base-url",    server.baseUrl().toStdString(), "--pages", "2",
        "--db",   db.toStdString()};
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const CliResult first = Cli(resume); // nothing to continue yet: a new sweep
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(StoredRows(db, U("东城区")).size(), 98);

    const CliResult again = Cli(resume);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "该搜索已完成, 没有需要继续的页.\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ReadFile(log).count("GET "), 2);
    EXPECT_EQ(StoredRows(db, U("东城区")).size(), 98);

    const CliResult anew = Cli(args);
    EXPECT_EQ(anew.status, 0) << anew.err;
    EXPECT_EQ(ReadFile(log).count("GET "), 4);
    EXPECT_EQ(StoredRows(db, U("东城区")).size(), 196);
}

int CountOf(const QByteArray& text, const QByteArray& what) {
    return static_cast<int>(text.count(what));
}

// The cities whose pages the demo directory's log shows, in request order.
QStringList LoggedCities(const QString& log) {
    QStringList cities;
    for (const QByteArray& line : ReadFile(log).split('\n')) {
        const qsizetype at = line.indexOf("&city=");
        if (!line.startsWith("GET ") || at < 0)
            continue;
        const QByteArray value = line.mid(at + 6).split('&').value(0).split(' ').value(0);
        cities << QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return cities;
}

// Killed at any moment, also while a page's rows are being stored, a sweep continued
// with --resume ends with every city's rows stored exactly once, and each kill costs at
// most the page it interrupted being asked for again.
TEST(QuillonCli, ASweepKilledMidPageAndResumedStoresEveryRowOnce) {
    TDecodeName decoder;
    TExtractCityName cityTable;
    LoadReferenceData(ProgramStorage(), decoder, cityTable);
    const QStringList cities = cityTable.GetCityName(1); // 天津市
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    DemoDirectoryProcess server(
        {U("--log-requests"), log, U("--members-per-page"), U("400"), U("--delay-ms"), U("100")});
    const QStringList args = {
        U("search"),       U("--base-url"), server.baseUrl(), U("--province"), U("天津市"),
        U("--all-cities"), U("--pages"),    U("1"),           U("--db"),       db};
    // From the moment a page is asked for: while the answer is awaited, while it is
    // parsed, while its rows go in.
    const int killOffsetsMs[] = {60, 130, 170, 210};
    for (const int offset : killOffsetsMs) {
        SCOPED_TRACE(offset);
        const int before = CountOf(ReadFile(log), "GET ");
        QProcess cli;
        cli.start(QStringLiteral(QUILLON_CLI),
                  before == 0 ? args : args + QStringList{U("--resume")});
        ASSERT_TRUE(cli.waitForStarted());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (CountOf(ReadFile(log), "GET ") < before + 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(offset));
        cli.kill();
        ASSERT_TRUE(cli.waitForFinished(10000));
    }
    QProcess last;
    last.start(QStringLiteral(QUILLON_CLI), args + QStringList{U("--resume")});
    ASSERT_TRUE(last.waitForFinished(180000));
    const QString out = QString::fromUtf8(last.readAllStandardOutput());
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(U("是 (--resume): 从中断处继续."))) << out.toStdString();

    for (const QString& city : cities) {
        QList<QStringList> expected;
        for (const TUserRecord& r :
             ExpectedRecords(U("天津市"), city, 1, server.baseUrl(), U("example.com"), 400))
            expected << r.Values();
        EXPECT_EQ(StoredRows(db, city), expected) << city.toStdString();
    }
    const QStringList asked = LoggedCities(log);
    int askedAgain = 0;
    for (const QString& city : cities) {
        EXPECT_GE(asked.count(city), 1) << city.toStdString();
        EXPECT_LE(asked.count(city), 2) << city.toStdString();
        askedAgain += static_cast<int>(asked.count(city)) - 1;
    }
    EXPECT_EQ(asked.size(), cities.size() + askedAgain);
    EXPECT_LE(askedAgain, static_cast<int>(std::size(killOffsetsMs)));
}

TEST(QuillonCli, SkipKnownStoresNothingTwiceAndCountsWhatItLeftOut) {
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("run.db3"));
    const std::vector<std::string> args = {
        "search",         "--base-url",  server.baseUrl().toStdString(), "--pages", "2", "--db",
        db.toStdString(), "--skip-known"};
    // The directory lists one member on both pages: even the first run leaves one out.
    const CliResult first = Cli(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("跳过已有用户 1 个"), std::string::npos) << first.out;
    const qsizetype stored = StoredRows(db, U("东城区")).size();
    EXPECT_EQ(stored, 97);
    const CliResult second = Cli(args);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("记录 0 条"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("跳过已有用户 98 个"), std::string::npos) << second.out;
    EXPECT_EQ(StoredRows(db, U("东城区")).size(), stored);
}

// Without a terminal a sweep prints one line per page, with the rows stored once that
// page's rows are in, not the rows before it. (An all-cities run pauses between the pages
// of a city, so each city has one page here; a page listing nobody is tried below.)
TEST(QuillonCli, ProgressLinesShowTheRowsAfterEachPage) {
    TDecodeName decoder;
    TExtractCityName cityTable;
    LoadReferenceData(ProgramStorage(), decoder, cityTable);
    const QStringList cities = cityTable.GetCityName(1).mid(cityTable.GetCityName(1).size() - 3);
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const CliResult r = Cli({"search", "--base-url", server.baseUrl().toStdString(), "--province",
                             "天津市", "--city", cities[0].toStdString(), "--all-cities", "--pages",
                             "1", "--db", dir.filePath(QStringLiteral("run.db3")).toStdString()});
    ASSERT_EQ(r.status, 0) << r.err;
    QStringList expected;
    qsizetype rows = 0;
    for (int city = 0; city < 3; ++city) {
        rows += ExpectedRecords(U("天津市"), cities[city], 1, server.baseUrl(), U("example.com"))
                    .size();
        expected
            << U("城市 %1/3 %2 | 第 1/1 页 | 记录 %3 | ").arg(city + 1).arg(cities[city]).arg(rows);
    }
    QStringList lines;
    for (const QString& line : QString::fromStdString(r.out).split(u'\n'))
        if (line.startsWith(U("城市 ")))
            lines << line.left(line.indexOf(U("剩余约")));
    EXPECT_EQ(lines, expected) << r.out;
}

// A worker sends a page's progress after reading and storing it, a search run before and
// after: either way the page's line shows the rows after it, as soon as they are known.
TEST(CliSearchView, APagesLineShowsTheRowsAfterItInEitherOrderOfCalls) {
    const auto progress = [](int page, qint64 rows) {
        TSweepProgress p;
        p.City = 1;
        p.CityCount = 1;
        p.CityName = U("东城区");
        p.Page = page;
        p.PageCount = 3;
        p.Rows = rows;
        return p;
    };
    const QString reading = U("正在搜索:  北京市 - 东城区");
    const std::string line1 = "城市 1/1 东城区 | 第 1/3 页 | 记录 49 | 剩余约 --\n";
    {
        std::ostringstream out, err;
        CliSearchView view(out, err, false);
        view.SetProgress(progress(1, 0)); // a search run: before the page
        view.SetStatusText(reading);
        view.SetStatusItem(3, U("1"));
        view.SetStatusItem(5, U("49"));
        EXPECT_EQ(out.str(), "");
        view.SetProgress(progress(1, 49));
        EXPECT_EQ(out.str(), line1);
        view.SetProgress(progress(2, 49)); // page 2 lists nobody
        view.SetStatusText(reading);
        view.SetStatusItem(3, U("2"));
        view.SetProgress(progress(3, 49));
        EXPECT_EQ(out.str(), line1 + "城市 1/1 东城区 | 第 2/3 页 | 记录 49 | 剩余约 --\n");
    }
    {
        std::ostringstream out, err;
        CliSearchView view(out, err, false);
        view.SetStatusText(reading); // a worker: after the page
        view.SetProgress(progress(1, 49));
        view.SetStatusItem(5, U("49"));
        view.SetStatusItem(3, U("1"));
        EXPECT_EQ(out.str(), line1);
    }
}

TEST(QuillonCli, SweepOptionsNeedTheDatabase) {
    for (const char* option : {"--resume", "--skip-known"}) {
        const CliResult r = Cli({"search", "--no-db", option});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(option) + " 需要数据库, 不能与 --no-db 同时使用.\n");
    }
}

} // namespace
