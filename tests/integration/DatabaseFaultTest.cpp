// What a run does when the result database, not the server, is at fault: a name taken by
// something rows cannot go into, a write that fails, a lock another program holds, a
// second run through the same ledger. None of them is a failed page.

#include "search/SQLiteSweepLedger.h"
#include "tests/integration/SearchRunFixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <optional>
#include <thread>

namespace {

const QString FailedPageText = U("上次执行网络可能异常或者缓慢,您可以重新尝试.");
const QString City = U("东城区");

QList<int> PagesAsked(const QList<Request>& requests) {
    QList<int> pages;
    for (const Request& r : requests)
        pages << r.index;
    return pages;
}

QList<QStringList> Values(const QList<TUserRecord>& records) {
    QList<QStringList> rows;
    for (const TUserRecord& r : records)
        rows << r.Values();
    return rows;
}

// A connection of another program that holds the file's write lock while it lives.
class WriteLock {
public:
    explicit WriteLock(const QString& file) {
        sqlite3_open(file.toUtf8().constData(), &FDb);
        FHeld = sqlite3_exec(FDb, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() { sqlite3_close(FDb); } // rolls the transaction back
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Held() const { return FHeld; }

private:
    sqlite3* FDb = nullptr;
    bool FHeld = false;
};

class DatabaseFaultTest : public SearchRunFixture {
protected:
    void SetUp() override {
        SearchRunFixture::SetUp();
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
    }

    QString NativeDbFile() const { return QDir::toNativeSeparators(dbFile); }

    std::optional<int> OpenPage() {
        const std::optional<TUnfinishedSweep> open =
            TSQLiteSweepLedger(TSQLiteSweepLedger::FileBeside(dbFile))
                .FindUnfinished(SingleCitySweep(City, view.FixedSwitches.PageCount));
        return open ? std::optional<int>(open->Page) : std::nullopt;
    }
};

// Rows go into the city's table by position: anything else of that name is refused before
// the first page is asked for, and nothing is counted as a failed page.
TEST_F(DatabaseFaultTest, ANameTakenByWhatCannotTakeTheRowsIsRefusedBeforeTheFirstPage) {
    const struct {
        const char* what;
        const char* setup;
        const char* message; // %1: the database file
    } cases[] = {
        {"a view",
         "CREATE VIEW \"东城区\" AS SELECT 1 AS Username, 2 AS Nick, 3 AS URL, 4 AS EMail;",
         "数据库 \"%1\" 中已有名为 \"东城区\" 的视图, 不是可以写入的表. 请删除或改名它, "
         "或换一个数据库文件."},
        {"an index", "CREATE TABLE other (x); CREATE INDEX \"东城区\" ON other (x);",
         "数据库 \"%1\" 中已有名为 \"东城区\" 的索引, 不是可以写入的表. 请删除或改名它, "
         "或换一个数据库文件."},
        {"a fifth column", "CREATE TABLE \"东城区\" (Username, Nick, URL, EMail, Extra);",
         "数据库 \"%1\" 中的表 \"东城区\" 的列是 (Username, Nick, URL, EMail, Extra), 不是 "
         "(Username, Nick, URL, EMail), 不能写入. 请删除或改名这个表, 或换一个数据库文件."},
        {"four other columns", "CREATE TABLE \"东城区\" (a, b, c, d);",
         "数据库 \"%1\" 中的表 \"东城区\" 的列是 (a, b, c, d), 不是 (Username, Nick, URL, "
         "EMail), 不能写入. 请删除或改名这个表, 或换一个数据库文件."},
        {"the four columns out of order", "CREATE TABLE \"东城区\" (Nick, Username, URL, EMail);",
         "数据库 \"%1\" 中的表 \"东城区\" 的列是 (Nick, Username, URL, EMail), 不是 (Username, "
         "Nick, URL, EMail), 不能写入. 请删除或改名这个表, 或换一个数据库文件."},
    };
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dbFile);
        QFile::remove(log);
        view.Errors.clear();
        view.StatusTexts.clear();
        ASSERT_TRUE(RunSql(dbFile, c.setup));
        ASSERT_TRUE(RunToEnd());

        const QString message = U(c.message).arg(NativeDbFile());
        EXPECT_TRUE(LoggedRequests(log).isEmpty());
        EXPECT_EQ(view.Get(view.Errors), QStringList{message});
        EXPECT_EQ(run->RunError(), message);
        EXPECT_EQ(view.Get(view.StatusTexts).last(), message);
        EXPECT_FALSE(view.Get(view.StatusTexts).contains(FailedPageText));
        EXPECT_FALSE(run->EndedByFailures());
        EXPECT_TRUE(view.Get(view.Rows).isEmpty());
    }
}

// The four columns under other letter cases, with types, are the user table all the same.
TEST_F(DatabaseFaultTest, TheFourColumnsInAnyLetterCaseAreWrittenTo) {
    ASSERT_TRUE(RunSql(dbFile, "CREATE TABLE \"东城区\" (username TEXT, NICK, Url, email TEXT);"));
    StartServer({QStringLiteral("--members-per-page"), QStringLiteral("10")});
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(run->RunError().isEmpty()) << run->RunError().toStdString();
    EXPECT_EQ(StoredRows(dbFile, City),
              ExpectedRows(City, 1, 10) + ExpectedRows(City, 2, 10) + ExpectedRows(City, 3, 10));
}

// A page whose rows the database refuses ends the run at once: its rows are neither stored
// nor listed, no later page is asked for, and the message names the file and gives
// SQLite's text. The page stays open in the ledger with its rows noted, so the sweep
// continued once the fault is gone stores them exactly once without asking again.
TEST_F(DatabaseFaultTest, AFailedWriteEndsTheRunAtOnceAndIsNoFailedPage) {
    StartServer({QStringLiteral("--members-per-page"), QStringLiteral("10")});
    const QList<QStringList> page1 = ExpectedRows(City, 1, 10);
    ASSERT_TRUE(FillsUpAfter(dbFile, City, page1.size()));
    ASSERT_TRUE(RunToEnd());

    const QString message = U("数据库 \"%1\" 出错, 搜索已停止: SQLite3 Error 19 - database or "
                              "disk is full")
                                .arg(NativeDbFile());
    EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({1, 2}));
    EXPECT_EQ(StoredRows(dbFile, City), page1);
    EXPECT_EQ(Values(view.Get(view.Rows)), page1);
    EXPECT_EQ(run->StoredCount(), page1.size());
    EXPECT_EQ(run->RunError(), message);
    EXPECT_EQ(view.Get(view.Errors), QStringList{message});
    EXPECT_EQ(view.Get(view.StatusTexts).last(), message);
    EXPECT_FALSE(view.Get(view.StatusTexts).contains(FailedPageText));
    EXPECT_FALSE(run->EndedByFailures());
    EXPECT_EQ(OpenPage(), 2);

    ASSERT_TRUE(RunSql(dbFile, "DROP TRIGGER full;"));
    RestartServer({QStringLiteral("--members-per-page"), QStringLiteral("10")});
    view.Answer = true;
    view.Errors.clear();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(view.Get(view.Errors).isEmpty());
    EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({3}));
    EXPECT_EQ(StoredRows(dbFile, City),
              page1 + ExpectedRows(City, 2, 10) + ExpectedRows(City, 3, 10));
    EXPECT_EQ(OpenPage(), std::nullopt);
}

// Another program's write lock is waited for up to 5 s: one let go in time costs nothing,
// one held longer ends the run with SQLite's "database is locked" and the file's name.
TEST_F(DatabaseFaultTest, AWriteLockIsWaitedForFiveSecondsThenEndsTheRun) {
    const struct {
        const char* what;
        int holdMs;
        bool stored;
    } cases[] = {{"let go after one second", 1000, true}, {"held for seven seconds", 7000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run.reset();
        server.reset();
        QFile::remove(dbFile);
        QFile::remove(TSQLiteSweepLedger::FileBeside(dbFile));
        QFile::remove(log);
        view.Errors.clear();
        view.Rows.clear();
        view.FixedSwitches.PageCount = 1;
        // The page comes slowly enough for the lock to be taken while it is on its way.
        StartServer({QStringLiteral("--delay-ms"), QStringLiteral("800")});
        run->Btn_StartClick();
        ASSERT_TRUE(WaitForRequests(1));
        std::optional<WriteLock> lock(std::in_place, dbFile);
        ASSERT_TRUE(lock->Held());
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < c.holdMs && run->Active())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        lock.reset();
        ASSERT_TRUE(WaitForEnd());

        if (c.stored) {
            EXPECT_TRUE(view.Get(view.Errors).isEmpty());
            EXPECT_EQ(StoredRows(dbFile, City), ExpectedRows(City, 1));
        } else {
            const QString message =
                U("数据库 \"%1\" 出错, 搜索已停止: SQLite3 Error 5 - database is locked")
                    .arg(NativeDbFile());
            EXPECT_EQ(view.Get(view.Errors), QStringList{message});
            EXPECT_TRUE(StoredRows(dbFile, City).isEmpty());
            EXPECT_TRUE(view.Get(view.Rows).isEmpty());
            EXPECT_FALSE(view.Get(view.StatusTexts).contains(FailedPageText));
        }
    }
}

// Two runs through one ledger would each take the other's pages for their own: the
// second is refused at once, and can start once the first has ended.
TEST_F(DatabaseFaultTest, ASecondRunThroughTheSameLedgerIsRefused) {
    StartServer({QStringLiteral("--stall-pages"), QStringLiteral("1")});
    run->Btn_StartClick();
    ASSERT_TRUE(run->Active());
    ASSERT_TRUE(WaitForRequests(1));

    RecordingSearchView otherView;
    otherView.FixedConditions = view.FixedConditions;
    otherView.Cities = view.Cities;
    otherView.FixedSwitches = view.FixedSwitches;
    otherView.WriteDb = true;
    TResultDatabase otherDb;
    TSearchRun other(TSearchEnvironment{
        otherView, http, [this](const QString& t) { return decoder.GetUsername(t); }, otherDb,
        shutDown, TSystemSettings{server->baseUrl(), U("example.com")},
        dir.path() + QLatin1Char('/')});
    QElapsedTimer timer;
    timer.start();
    other.Btn_StartClick();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(other.Active());
    EXPECT_EQ(
        otherView.Get(otherView.Errors),
        QStringList{U("另一个搜索正在写入同一个数据库文件夹 (搜索进度文件 \"%1\"), "
                      "请等它结束后再开始.")
                        .arg(QDir::toNativeSeparators(TSQLiteSweepLedger::FileBeside(dbFile)))});
    EXPECT_TRUE(otherView.Get(otherView.Questions).isEmpty());
    EXPECT_EQ(LoggedRequests(log).size(), 1);

    run->Btn_StopClick();
    ASSERT_TRUE(WaitForEnd());
    RestartServer();
    view.FixedSwitches.PageCount = 1;
    view.Answer = true;
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(view.Get(view.Errors).isEmpty());
    EXPECT_EQ(StoredRows(dbFile, City), ExpectedRows(City, 1));
}

// A ledger another program holds locked is reported at once, naming it: Start runs on
// the window's thread, which must not wait the 5 s a run's worker waits.
TEST_F(DatabaseFaultTest, ALockedLedgerIsReportedAtOnceNamingIt) {
    StartServer();
    const QString ledgerFile = TSQLiteSweepLedger::FileBeside(dbFile);
    { TSQLiteSweepLedger made(ledgerFile); }
    WriteLock lock(ledgerFile);
    ASSERT_TRUE(lock.Held());
    QElapsedTimer timer;
    timer.start();
    run->Btn_StartClick();
    EXPECT_LT(timer.elapsed(), 1500);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(view.Get(view.Errors),
              QStringList{U("搜索进度文件 \"%1\" 出错: SQLite3 Error 5 - database is locked")
                              .arg(QDir::toNativeSeparators(ledgerFile))});
    EXPECT_TRUE(LoggedRequests(log).isEmpty());
    EXPECT_TRUE(view.Get(view.GroupsEnabled));
}

} // namespace
