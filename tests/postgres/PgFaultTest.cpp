// Faults of the server and of its users: empty values, passwords in addresses, roles that
// may only read, a server that restarts or goes away under a run or a worker.

#include "PgTest.h"
#include "TcpProxy.h"

#include "cli/CliSearchView.h"
#include "refdata/PublicUnit.h"
#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "search/PgSitePaces.h"
#include "search/PgSweepLedger.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

QList<QStringList> Page(const QString& tag, int count) {
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows << QStringList{tag + QString::number(i), U("昵称"), U("http://h/") + tag, U("e")};
    return rows;
}

// The rows pages first..last of the city should give.
QList<QStringList> ExpectedRows(const QString& base, const QString& city, int first, int last) {
    QList<QStringList> rows;
    for (int page = first; page <= last; ++page)
        for (const TUserRecord& r :
             ExpectedRecords(U("天津市"), city, page, base, U("example.com")))
            rows << r.Values();
    return rows;
}

// Status texts a store or a worker tells, kept for the test.
struct TToldTexts {
    void operator()(const QString& text) {
        std::lock_guard lock(mutex);
        texts << text;
    }
    QStringList Texts() {
        std::lock_guard lock(mutex);
        return texts;
    }
    std::mutex mutex;
    QStringList texts;
};

class PgFault : public PgTest {
protected:
    void TearDown() override {
        // A test that failed half-way must not leave the server down for the next ones.
        if (cluster && down)
            cluster->StartServer();
    }

    void StopServer() {
        down = true;
        cluster->StopServer();
    }
    void StartServer() {
        cluster->StartServer();
        down = false;
    }

    // The test database's URI as the given user, or through another port.
    QString UriAs(const QString& user) const {
        return QString(uri).replace(QStringLiteral("//quillon@"),
                                    QStringLiteral("//") + user + QLatin1Char('@'));
    }
    QString UriVia(unsigned short port) const {
        return QString(uri).replace(QStringLiteral(":%1/").arg(cluster->Port()),
                                    QStringLiteral(":%1/").arg(port));
    }
    QString Database() const { return uri.section(QLatin1Char('/'), -1); }

    qint64 Query(const QString& sql) {
        TPgConnection c(uri);
        return c.Exec(sql).Int(0, 0);
    }

    QString Plan(const QString& base, int pages, const QString& queue = {}) {
        const CliResult r =
            Cli({"plan", "--queue", S(queue.isEmpty() ? uri : queue), "--base-url", S(base),
                 "--province", "天津市", "--city", "河西区", "--pages", std::to_string(pages)});
        EXPECT_EQ(r.status, 0) << r.err;
        return QString::fromStdString(r.out).trimmed();
    }

    std::unique_ptr<QProcess> StartCli(const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(QUILLON_CLI), args);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    bool down = false;
};

// ---- Empty values ------------------------------------------------------------------------

// An empty account name is text, as in the SQLite file: exports and skip-known find it.
TEST_F(PgFault, EmptyTextIsStoredAsEmptyTextNeverNull) {
    TPgResultStore store;
    store.Open(uri);
    CreateUserTable(store, U("和平区"));
    const QStringList empty = {QString(), QString(), QString(), QString()};
    store.InsertRow(U("和平区"), empty);
    store.InsertPage(U("和平区"), {empty, {QString(), U(""), U("u"), QString()}});
    store.InsertRows(U("和平区"), {empty});
    EXPECT_EQ(Query(U("SELECT count(*) FROM \"和平区\" WHERE \"Username\" IS NULL OR \"Nick\" IS "
                      "NULL OR \"URL\" IS NULL OR \"EMail\" IS NULL")),
              0);
    EXPECT_EQ(Query(U("SELECT count(*) FROM \"和平区\" WHERE \"Username\" = ''")), 4);
    EXPECT_TRUE(store.Contains(U("和平区"), U("Username"), QString()));
    EXPECT_TRUE(store.Contains(U("和平区"), U("EMail"), U("")));
}

// ---- Passwords ---------------------------------------------------------------------------

// Every character a URI gives a meaning to, in the password raw or percent-encoded, and a
// password as a parameter: plan stores the result database without it, and nothing shows it.
TEST_F(PgFault, APasswordIsNeverShownNorStored) {
    const char* const passwords[] = {
        "quillon:pa?ssSECRET",            // "?" raw: libpq reads it as part of the password
        "quillon:p#w:x?y=zSECRET",        // "#", ":" and "=" raw
        "quillon:a%40b%2Fc%25d%23SECRET", // "@", "/", "%" and "#" encoded
        "quillon:%3FSECRET%3F",
    };
    for (const char* credentials : passwords) {
        SCOPED_TRACE(credentials);
        uri = cluster->NewDatabase();
        const QString secret = UriAs(U(credentials));
        const CliResult plan =
            Cli({"plan", "--queue", S(secret), "--base-url", "http://127.0.0.1:1/", "--province",
                 "天津市", "--city", "河西区", "--pages", "1"});
        ASSERT_EQ(plan.status, 0) << plan.err;
        EXPECT_EQ((plan.out + plan.err).find("SECRET"), std::string::npos) << plan.err;

        TPgConnection c(uri);
        const QString definition = c.Exec(U("SELECT definition FROM quillon_sweeps")).Text(0, 0);
        EXPECT_FALSE(definition.contains(U("SECRET"))) << S(definition);
        EXPECT_FALSE(definition.contains(U("***"))) << S(definition);
        EXPECT_TRUE(definition.contains(
            QStringLiteral("\"result_db\":\"postgresql://quillon@127.0.0.1:%1/%2\"")
                .arg(cluster->Port())
                .arg(Database())))
            << S(definition);

        const CliResult status = Cli({"status", "--queue", S(secret)});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_EQ((status.out + status.err).find("SECRET"), std::string::npos) << status.err;
    }
    // As a parameter, libpq's own spelling.
    const CliResult param = Cli({"tables", "--db", S(uri + U("?password=x%3FySECRET&port=1"))});
    EXPECT_EQ(param.status, 2);
    EXPECT_EQ((param.out + param.err).find("SECRET"), std::string::npos) << param.err;
    EXPECT_NE(param.err.find("postgresql://quillon:***@127.0.0.1:1/" + S(Database()) + ":"),
              std::string::npos)
        << param.err;
}

// Addresses libpq cannot read, or reads otherwise than meant: its own complaint quotes the
// password; ours never does.
TEST_F(PgFault, AnAddressLibpqCannotReadNeverShowsItsPassword) {
    const QString port = QString::number(cluster->Port());
    const struct {
        QString uri;
        const char* says;
    } cases[] = {
        {U("postgresql://quillon:pa%zzSECRET@127.0.0.1:") + port + U("/postgres"),
         "invalid percent-encoded token: \"***\""},
        {U("postgresql://quillon@127.0.0.1:") + port + U("/postgres?password=pa%zzSECRET"),
         "invalid percent-encoded token"},
        {U("postgresql://quillon:a/bSECRET@127.0.0.1:") + port + U("/postgres"),
         "须写成 %40 和 %2F"},
        {U("postgresql://quillon:a@bSECRET@127.0.0.1:") + port + U("/postgres"),
         "须写成 %40 和 %2F"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.uri));
        const std::string u = S(c.uri);
        const std::vector<std::vector<std::string>> commands = {
            {"tables", "--db", u},
            {"export", "--db", u, "--all-tables", "--format", "csv", "--out",
             S(dir.filePath(U("x.csv")))},
            {"search", "--db", u, "--pages", "1", "--base-url", "http://127.0.0.1:1/"},
            {"status", "--queue", u},
            {"worker", "--queue", u},
            {"plan", "--queue", u},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            const CliResult r = Cli(args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
}

// ---- Roles that may only read ------------------------------------------------------------

TEST_F(PgFault, StatusWorksForARoleThatMayOnlyRead) {
    const QString reader = U("reader_") + Database();
    {
        TPgConnection admin(uri);
        admin.Exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(reader));
        admin.Exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(Database(), reader));
    }
    // Before any sweep was planned: nothing to show, and nothing made.
    const CliResult empty = Cli({"status", "--queue", S(UriAs(reader))});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.err.find("队列中没有扫描."), std::string::npos) << empty.err;
    EXPECT_EQ(Query(U("SELECT count(*) FROM pg_class WHERE relname LIKE 'quillon_%'")), 0);

    Plan(U("http://127.0.0.1:1/"), 2);
    TPgSitePaces{uri}; // the sites' tables, as a worker makes them, which it may not read
    TPgConnection(uri).Exec(
        QStringLiteral("GRANT SELECT ON quillon_sweeps, quillon_jobs TO %1").arg(reader));
    const CliResult status = Cli({"status", "--queue", S(UriAs(reader))});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("天津市: 1 个城市, 每个城市 2 页 | 完成 0, 失败 0, 等待 2"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("  河西区: 完成 0"), std::string::npos) << status.out;
}

// A table the role may write but not read is no table to export: tables leaves it out, and
// export reads every table tables lists.
TEST_F(PgFault, TablesListsOnlyTablesExportCanRead) {
    const QString reader = U("writer_") + Database();
    {
        TPgResultStore store;
        store.Open(uri);
        CreateUserTable(store, U("和平区"));
        store.InsertPage(U("和平区"), Page(U("a"), 4));
        CreateUserTable(store, U("河西区"));
        store.InsertPage(U("河西区"), Page(U("b"), 2));
        TPgConnection admin(uri);
        admin.Exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(reader));
        admin.Exec(QStringLiteral("GRANT SELECT ON \"和平区\" TO %1").arg(reader));
        admin.Exec(QStringLiteral("GRANT INSERT ON \"河西区\" TO %1").arg(reader));
    }
    const CliResult tables = Cli({"tables", "--db", S(UriAs(reader))});
    EXPECT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out, "和平区\t4\n");

    QTemporaryDir dir;
    const QString out = dir.filePath(U("all.csv"));
    const CliResult all = Cli(
        {"export", "--db", S(UriAs(reader)), "--all-tables", "--format", "csv", "--out", S(out)});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "导出 4 行 (1 个表) 到 " + S(out) + "\n");
    const CliResult one = Cli({"export", "--db", S(UriAs(reader)), "--table", "河西区", "--format",
                               "csv", "--out", S(out)});
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.err.find("现有的表: 和平区"), std::string::npos) << one.err;
}

// ---- A server that restarts or goes away -------------------------------------------------

// Pages stored before, during and after a restart are each there once, and the wait is told.
TEST_F(PgFault, TheStoreRidesOutAServerRestart) {
    TToldTexts told;
    std::atomic<bool> stop{false};
    TPgResultStore store;
    store.RideOutOutages(
        TPgRecovery{[&told](const QString& t) { told(t); }, [&stop] { return stop.load(); }});
    store.Open(uri);
    CreateUserTable(store, U("和平区"));
    store.InsertPage(U("和平区"), Page(U("before"), 3));

    StopServer();
    std::exception_ptr failed;
    std::thread writer([&] {
        try {
            store.InsertPage(U("和平区"), Page(U("during"), 3));
            CreateUserTable(store, U("河西区"));
            store.CreateIndex(U("河西区"), U("Username"));
            store.InsertRow(U("河西区"), Page(U("row"), 1).first());
        } catch (...) {
            failed = std::current_exception();
        }
    });
    std::this_thread::sleep_for(2500ms);
    StartServer();
    writer.join();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(store.Contains(U("河西区"), U("Username"), U("row0")));
    EXPECT_EQ(Sorted(StoredRows(uri, U("和平区"))),
              Sorted(Page(U("before"), 3) + Page(U("during"), 3)));
    EXPECT_EQ(StoredRows(uri, U("河西区")), Page(U("row"), 1));
    const QStringList texts = told.Texts();
    EXPECT_TRUE(texts.contains(U("数据库连接中断, 1 秒后重连"))) << S(texts.join(U(" | ")));
    EXPECT_TRUE(texts.contains(U("数据库连接中断, 2 秒后重连"))) << S(texts.join(U(" | ")));
}

// The connection breaks after the page's statement reached the server: before its COMMIT
// the page is stored again, after its COMMIT it is not, and it is there once either way.
TEST_F(PgFault, APageIsStoredOnceWhenTheConnectionBreaksAroundItsCommit) {
    const struct {
        const char* marker;
        int delayMs;
    } cases[] = {{"INSERT INTO", 0}, {"COMMIT", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        uri = cluster->NewDatabase();
        TcpProxy proxy(cluster->Port());
        TToldTexts told;
        TPgResultStore store;
        store.RideOutOutages(
            TPgRecovery{[&told](const QString& t) { told(t); }, [] { return false; }});
        store.Open(UriVia(proxy.Port()));
        CreateUserTable(store, U("和平区"));
        proxy.CutAfter(c.marker, c.delayMs);
        store.InsertPage(U("和平区"), Page(U("p"), 5));
        EXPECT_EQ(proxy.Cuts(), 1);
        EXPECT_EQ(Sorted(StoredRows(uri, U("和平区"))), Sorted(Page(U("p"), 5)));
        EXPECT_TRUE(told.Texts().contains(U("数据库连接中断, 1 秒后重连")));
    }
}

// A claim whose answer the connection lost: asked again, the worker gets the job it holds,
// and no second job is tied up under its name until the lease runs out.
TEST_F(PgFault, AClaimWhoseAnswerWasLostIsTakenUpAgain) {
    Plan(U("http://127.0.0.1:1/"), 3);
    TcpProxy proxy(cluster->Port());
    TPgSweepLedger ledger(UriVia(proxy.Port()));
    ledger.RideOutOutages(TPgRecovery{[](const QString&) {}, [] { return false; }});
    proxy.CutAfter("SET state = 'claimed'", 300);
    const std::optional<TSweepJob> job = ledger.Claim(U("w1"), 0, 120);
    EXPECT_EQ(proxy.Cuts(), 1);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Page, 1);
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed'")), 1);
    EXPECT_EQ(Query(U("SELECT claims FROM quillon_jobs WHERE page = 1")), 1);
    // Asked with no connection lost, the next job comes, as always.
    EXPECT_EQ(ledger.Claim(U("w1"), 0, 120)->Page, 2);
}

// A worker with pages in flight holds several jobs: the claim asked again after a lost
// answer brings the job that claim took, never one the worker holds and works on already.
TEST_F(PgFault, ALostClaimBesideHeldJobsBringsTheNewJob) {
    Plan(U("http://127.0.0.1:1/"), 3);
    TcpProxy proxy(cluster->Port());
    TPgSweepLedger ledger(UriVia(proxy.Port()));
    ledger.RideOutOutages(TPgRecovery{[](const QString&) {}, [] { return false; }});
    const std::optional<TSweepJob> first = ledger.Claim(U("w1"), 0, 120);
    const std::optional<TSweepJob> second = ledger.Claim(U("w1"), 0, 120, {first->Id});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Page, 2);
    proxy.CutAfter("SET state = 'claimed'", 300);
    const std::optional<TSweepJob> third = ledger.Claim(U("w1"), 0, 120, {first->Id, second->Id});
    EXPECT_EQ(proxy.Cuts(), 1);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Page, 3);
    EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'claimed' AND worker = "
                      "'w1' AND claims = 1")),
              3);
}

// A worker in the middle of a page when the server restarts stores the page once after the
// restart, reads no page twice and counts no failure, one page at a time or with pages in
// flight (the fleet's shared pace then on a connection of its own, which comes back too).
TEST_F(PgFault, AWorkerRidesOutAServerRestart) {
    for (const char* parallel : {"1", "4"}) {
        SCOPED_TRACE(parallel);
        uri = cluster->NewDatabase();
        QTemporaryDir dir;
        const QString log = dir.filePath(U("requests.log"));
        DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
        Plan(server.baseUrl(), 3);
        std::unique_ptr<QProcess> worker = StartCli(
            {U("worker"), U("--queue"), uri, U("--exit-when-done"), U("--parallel"), U(parallel)});
        WaitForRequests(log, 1);
        StopServer();
        std::this_thread::sleep_for(3000ms);
        StartServer();
        ASSERT_TRUE(worker->waitForFinished(60000));
        const QString out = QString::fromUtf8(worker->readAllStandardOutput());
        const QString err = QString::fromUtf8(worker->readAllStandardError());
        EXPECT_EQ(worker->exitCode(), 0) << S(err);
        EXPECT_NE(out.indexOf(U("数据库连接中断, 1 秒后重连")), -1) << S(out);
        EXPECT_NE(out.indexOf(U("工作进程已结束. 完成 3 页, 失败 0 页")), -1) << S(out) << S(err);
        EXPECT_EQ(err.indexOf(U("读取失败")), -1) << S(err);
        const QList<QByteArray> requests = Requests(log);
        EXPECT_EQ(requests.size(), 3);
        EXPECT_EQ(QSet<QByteArray>(requests.begin(), requests.end()).size(), 3);
        EXPECT_EQ(Query(U("SELECT count(*) FROM quillon_jobs WHERE state = 'done' AND claims = 1 "
                          "AND failures = 0")),
                  3);
        EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
                  Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 3)));
    }
}

TEST_F(PgFault, ASearchRidesOutAServerRestart) {
    QTemporaryDir dir;
    const QString log = dir.filePath(U("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1500")});
    std::unique_ptr<QProcess> search =
        StartCli({U("search"), U("--db"), uri, U("--base-url"), server.baseUrl(), U("--province"),
                  U("天津市"), U("--city"), U("河西区"), U("--pages"), U("3")});
    WaitForRequests(log, 1);
    StopServer();
    std::this_thread::sleep_for(3000ms);
    StartServer();
    ASSERT_TRUE(search->waitForFinished(60000));
    const QString out = QString::fromUtf8(search->readAllStandardOutput());
    const QString err = QString::fromUtf8(search->readAllStandardError());
    EXPECT_EQ(search->exitCode(), 0) << S(err);
    EXPECT_NE(out.indexOf(U("数据库连接中断, 1 秒后重连")), -1) << S(out);
    EXPECT_EQ(err.indexOf(U("读取失败")), -1) << S(err);
    EXPECT_EQ(Requests(log).size(), 3);
    EXPECT_EQ(Sorted(StoredRows(uri, U("河西区"))),
              Sorted(ExpectedRows(server.baseUrl(), U("河西区"), 1, 3)));
}

// Without a live line each wait for the database is one line, however it counts down.
TEST(DatabaseWait, IsToldOncePerWaitWithoutALiveLine) {
    std::ostringstream out, err;
    CliSearchView view(out, err, false);
    for (int wait : {1, 2, 4})
        for (int left = wait; left > 0; --left)
            view.SetStatusText(QStringLiteral("数据库连接中断, %1 秒后重连").arg(left));
    view.SetStatusText(U("数据库已重新连接."));
    view.SetStatusText(U("数据库连接中断, 1 秒后重连"));
    EXPECT_EQ(out.str(), "数据库连接中断, 1 秒后重连\n数据库连接中断, 2 秒后重连\n"
                         "数据库连接中断, 4 秒后重连\n数据库连接中断, 1 秒后重连\n");
    EXPECT_EQ(err.str(), "");
}

// Ctrl-C while the server is away ends the wait within a second, with the server's text.
TEST_F(PgFault, CtrlCEndsTheWaitForTheServerAtOnce) {
    QTemporaryDir dir;
    const QString log = dir.filePath(U("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("1000")});
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"search",
         {U("search"), U("--db"), uri, U("--base-url"), server.baseUrl(), U("--province"),
          U("天津市"), U("--city"), U("河西区"), U("--pages"), U("3")}},
        {"worker", {U("worker"), U("--queue"), uri}},
    };
    Plan(server.baseUrl(), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = Requests(log).size();
        std::unique_ptr<QProcess> process = StartCli(c.args);
        WaitForRequests(log, static_cast<int>(before) + 1);
        StopServer();
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains("数据库连接中断"); ++i) {
            process->waitForReadyRead(100);
            out += process->readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("数据库连接中断")) << out.toStdString();
        std::this_thread::sleep_for(1500ms); // into the second wait
        QElapsedTimer stopping;
        stopping.start();
        ::kill(static_cast<pid_t>(process->processId()), SIGINT);
        ASSERT_TRUE(process->waitForFinished(10000));
        EXPECT_LT(stopping.elapsed(), 2500);
        const QString err = QString::fromUtf8(process->readAllStandardError());
        // The page under way was not stored: for both, a database fault.
        EXPECT_EQ(process->exitCode(), 1) << S(err);
        EXPECT_TRUE(QRegularExpression(U("PostgreSQL Error[^\\n]* - \\S")).match(err).hasMatch())
            << S(err);
        EXPECT_FALSE(err.contains(U(" - \n"))) << S(err);
        StartServer();
    }
}

} // namespace
