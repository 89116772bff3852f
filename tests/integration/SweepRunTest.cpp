// Sweeps against the demo directory: busy answers waited out, interrupted sweeps
// continued from the ledger beside the result database, known members skipped, and the
// progress of an all-cities sweep.

#include "refdata/PublicUnit.h"
#include "search/SQLiteSweepLedger.h"
#include "tests/integration/SearchRunFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

// Drives a search run in the test's own process and compares three records of it: the requests in
// the server's log, the rows in the result database, and what the view was shown or asked. A case
// usually starts a server with the behaviour it needs, sets the view's switches, lets the run end
// and then reads all three. Tests of continuing have two stages: a sweep is left half done, by
// stopping it or by writing the ledger directly, and a second run then meets the same database and
// ledger with view.Answer already set. Tables of cases call ForgetEverything first, since a ledger
// or log left over would change the next case.
const QString FailedPageText = U("上次执行网络可能异常或者缓慢,您可以重新尝试.");

// Keeps order and repeats but drops the city: a page 2 asked for twice shows as 1, 2, 2, 3.
QList<int> PagesAsked(const QList<Request>& requests) {
    QList<int> pages;
    for (const Request& r : requests)
        pages << r.index;
    return pages;
}

// The question asked when the conditions match a sweep stopped at the page, after the
// rows of its done pages were stored.
QString Question(const QString& city, int pages, int page, qsizetype rows) {
    // Each arg call fills the lowest marker still open, so the calls must stay in the order %1 to
    // %4. The tests compare the whole text, so it has to match the program's wording exactly.
    return U("上次的搜索在 %1 共 %2 页, 第 %3 页中断, 是否从中断处继续? 选 \"否\" 则从第 1 页重新"
             "开始: 上次已写入的 %4 行留在数据库中, 已读过的页会再写入一次.")
        .arg(city)
        .arg(pages)
        .arg(page)
        .arg(rows);
}

// Matches the wait message for any number of seconds and any attempt.
bool StartsWithBusyWait(const QString& text) {
    return text.startsWith(U("服务器繁忙, 等待 "));
}

// Whether some index of the table covers its Username column.
bool HasUsernameIndex(const QString& file, const QString& table) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // Joins the table's indexes with the columns of each, so the count is above zero as soon
        // as one index contains Username, whatever the index is called.
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FROM pragma_index_list(?1) AS il, "
                               "pragma_index_info(il.name) AS ii WHERE ii.name = 'Username'",
                               -1, &stmt, nullptr) == SQLITE_OK) {
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(stmt, 1, name.constData(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
        }
        sqlite3_finalize(stmt);
    }
    // SQLite can hand out a connection even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return found;
}

// Adds to the fixture the stored rows expected for a range of pages, waiting for a status text, a
// reset between cases, and a sweep stopped at a known page.
class SweepRunTest : public SearchRunFixture {
protected:
    QString City() const { return view.Cities.value(view.CurrentCity); }

    // The rows of the demo's pages first..last of the city, in order.
    QList<QStringList> PageRows(const QString& city, int first, int last) {
        QList<QStringList> rows;
        for (int page = first; page <= last; ++page)
            rows += ExpectedRows(city, page);
        return rows;
    }

    // Lets the event loop run until the view shows the status text.
    bool WaitForStatus(const QString& text, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The text must equal a whole status entry; part of one does not count. Events are
        // processed while waiting, because a plain sleep would hold up whatever the run needs this
        // thread's event loop for.
        while (!view.Get(view.StatusTexts).contains(text) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return view.Get(view.StatusTexts).contains(text);
    }

    // A fresh result database and ledger, and a clean view, for the next case.
    void ForgetEverything() {
        // Switches, conditions and the prepared answer are not reset, so a case has to set every
        // one it depends on.
        QFile::remove(dbFile);
        QFile::remove(TSQLiteSweepLedger::FileBeside(dbFile));
        QFile::remove(log);
        view.StatusTexts.clear();
        view.Questions.clear();
        view.Rows.clear();
        view.Progress.clear();
    }

    // A five-page sweep of the first city, stopped while page 3 hangs.
    void StopSweepWhilePage3Hangs() {
        StartServer({QStringLiteral("--stall-pages"), QStringLiteral("3")});
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 5;
        run->Btn_StartClick();
        // Pages are asked for in order, so the third request is the one for page 3 and pages 1 and
        // 2 have been answered.
        ASSERT_TRUE(WaitForRequests(3));
        QThread::msleep(300); // into the page's transfer
        run->Btn_StopClick();
        ASSERT_TRUE(WaitForEnd());
        // Nothing of page 3 may be stored: the tests that continue the sweep count on exactly two
        // finished pages.
        ASSERT_EQ(StoredRows(dbFile, City()), PageRows(City(), 1, 2));
    }
};

TEST_F(SweepRunTest, ABusyOrDroppedPageIsWaitedOutAndItsRowsStored) {
    // With Retry-After: 2 the wait is 2 seconds; a 503 without that header and a dropped
    // connection both get 5.
    const struct {
        const char* what;
        QStringList args;
        const char* waitText;
        int waitSeconds;
    } cases[] = {
        {"429 with Retry-After: 2",
         {QStringLiteral("--busy-page"), QStringLiteral("2=429:2")},
         "服务器繁忙, 等待 2 秒后重试 (第 1 次)",
         2},
        {"503 without Retry-After",
         {QStringLiteral("--busy-page"), QStringLiteral("2=503")},
         "服务器繁忙, 等待 5 秒后重试 (第 1 次)",
         5},
        {"connection reset",
         {QStringLiteral("--reset-pages"), QStringLiteral("2")},
         "服务器繁忙, 等待 5 秒后重试 (第 1 次)",
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetEverything();
        StartServer(c.args);
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(RunToEnd());
        // Only a lower bound, so a slow machine cannot fail it: 2 seconds of waiting means at
        // least 2000 ms for the whole run.
        EXPECT_GE(timer.elapsed(), c.waitSeconds * 1000);

        // The second request for page 2 is the retry, and page 3 follows only after it.
        EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({1, 2, 2, 3}));
        EXPECT_EQ(StoredRows(dbFile, City()), PageRows(City(), 1, 3));
        const QStringList status = view.Get(view.StatusTexts);
        EXPECT_TRUE(status.contains(U(c.waitText))) << status.join(u'\n').toStdString();
        EXPECT_FALSE(status.contains(FailedPageText));
        EXPECT_FALSE(run->EndedByFailures());
    }
}

TEST_F(SweepRunTest, APageStillBusyAfterThreeRetriesOrWithRetryingOffFails) {
    // asked counts the requests for page 2: the first one and three retries make 4, and with
    // retrying off there is just 1.
    const struct {
        const char* what;
        bool retryBusy;
        QStringList args;
        int asked;
    } cases[] = {
        {"busy four times in a row",
         true,
         {QStringLiteral("--busy-page"), QStringLiteral("2=429:1"), QStringLiteral("--busy-times"),
          QStringLiteral("4")},
         4},
        {"retrying off", false, {QStringLiteral("--busy-page"), QStringLiteral("2=429:1")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetEverything();
        StartServer(c.args);
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        view.FixedSwitches.RetryBusy = c.retryBusy;
        ASSERT_TRUE(RunToEnd());

        // Gives 1, 2, 2, 2, 2, 3 with retrying on and 1, 2, 3 with it off.
        QList<int> asked{1};
        for (int i = 0; i < c.asked; ++i)
            asked << 2;
        asked << 3;
        EXPECT_EQ(PagesAsked(LoggedRequests(log)), asked);
        // The failed page leaves a gap in the table, and the sweep still goes on to page 3.
        EXPECT_EQ(StoredRows(dbFile, City()), ExpectedRows(City(), 1) + ExpectedRows(City(), 3));
        const QStringList status = view.Get(view.StatusTexts);
        EXPECT_EQ(status.count(FailedPageText), 1);
        // The count in the message is that of the coming retry, so the third wait is announced
        // once and a fourth never.
        EXPECT_EQ(status.count(U("服务器繁忙, 等待 1 秒后重试 (第 3 次)")), c.retryBusy ? 1 : 0);
        EXPECT_FALSE(status.contains(U("服务器繁忙, 等待 1 秒后重试 (第 4 次)")));
        if (!c.retryBusy) {
            EXPECT_FALSE(std::any_of(status.begin(), status.end(), StartsWithBusyWait));
        }
        EXPECT_FALSE(run->EndedByFailures());
    }
}

TEST_F(SweepRunTest, StopDuringABusyWaitEndsTheRunWithinASecond) {
    const struct {
        const char* what;
        std::function<void(TSearchRun&)> stop;
    } cases[] = {
        {"RequestStop", [](TSearchRun& r) { r.RequestStop(); }},
        {"Btn_StopClick", [](TSearchRun& r) { r.Btn_StopClick(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetEverything();
        // The server asks for 60 seconds, far more than the limit below, so a run that sat out its
        // wait could not pass.
        StartServer({QStringLiteral("--busy-page"), QStringLiteral("2=429:60")});
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        run->Btn_StartClick();
        ASSERT_TRUE(WaitForStatus(U("服务器繁忙, 等待 60 秒后重试 (第 1 次)")));
        // Taken before the stop, so the time the stop call itself needs is measured too.
        const auto stopped = std::chrono::steady_clock::now();
        c.stop(*run);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);

        // The page was neither read nor failed.
        EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({1, 2}));
        EXPECT_EQ(StoredRows(dbFile, City()), ExpectedRows(City(), 1));
        EXPECT_FALSE(view.Get(view.StatusTexts).contains(FailedPageText));
        EXPECT_EQ(view.Get(view.StatusTexts).last(), U("搜索已停止."));
    }
}

TEST_F(SweepRunTest, AStoppedSweepContinuesFromThePageItStoppedOn) {
    // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well,
    // instead of continuing from a sweep that was never stopped.
    ASSERT_NO_FATAL_FAILURE(StopSweepWhilePage3Hangs());
    RestartServer();
    view.Answer = true;
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(view.Get(view.Questions),
              QStringList({Question(City(), 5, 3, PageRows(City(), 1, 2).size())}));
    // The log holds the second run's requests only. Page 3, cut off in the first run, is read
    // again from its start.
    EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({3, 4, 5}));
    EXPECT_EQ(StoredRows(dbFile, City()), PageRows(City(), 1, 5));
    ASSERT_TRUE(run->ResumedFrom().has_value());
    EXPECT_EQ(run->ResumedFrom()->Page, 3);

    // Done: the next run of the same conditions is a new sweep, asked about nothing.
    const qsizetype asked = LoggedRequests(log).size();
    ASSERT_TRUE(RunToEnd());
    // The questions were not cleared, so a count still at 1 shows that this run asked nothing.
    EXPECT_EQ(view.Get(view.Questions).size(), 1);
    // The server was not restarted here, so the log still begins with the three requests of the
    // continued run, and mid leaves them out.
    EXPECT_EQ(PagesAsked(LoggedRequests(log).mid(asked)), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(SweepRunTest, AStoppedSweepNotContinuedStartsAfresh) {
    ASSERT_NO_FATAL_FAILURE(StopSweepWhilePage3Hangs());
    RestartServer();
    view.Answer = false;
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(view.Get(view.Questions),
              QStringList({Question(City(), 5, 3, PageRows(City(), 1, 2).size())}));
    EXPECT_FALSE(run->ResumedFrom().has_value());
    EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({1, 2, 3, 4, 5}));
    // Starting afresh deletes nothing: the rows of pages 1 and 2 stay and are followed by a full
    // set of pages 1 to 5, so those two pages are stored twice.
    EXPECT_EQ(StoredRows(dbFile, City()), PageRows(City(), 1, 2) + PageRows(City(), 1, 5));
}

TEST_F(SweepRunTest, AStoppedAllCitiesSweepContinuesInTheCityItStoppedIn) {
    view.FixedConditions.Province = U("吉林省");
    view.Cities = cityTable.GetCityName(6);
    ASSERT_EQ(view.Cities.size(), 10);
    // Starting at index 7 of ten cities leaves three to sweep, at indexes 7, 8 and 9.
    const QStringList cities = view.Cities.mid(7);
    view.CurrentCity = 7;
    view.WriteDb = true;
    view.FixedSwitches.AllCity = true;
    // The first city's page takes long enough to see the second city's page go out, and
    // that one hangs long enough to stop it in the middle.
    StartServer({QStringLiteral("--delay-ms"), QStringLiteral("3000")});
    run->Btn_StartClick();
    // The second request is logged while its answer is still held back by the delay, so the stop
    // falls into the second city.
    ASSERT_TRUE(WaitForRequests(2));
    run->Btn_StopClick();
    ASSERT_TRUE(WaitForEnd());
    const QList<Request> first = LoggedRequests(log);
    ASSERT_EQ(first, QList<Request>({{cities[0], 1}, {cities[1], 1}}));
    ASSERT_EQ(StoredRows(dbFile, cities[0]), ExpectedRows(cities[0], 1));

    RestartServer();
    // The stop left the list on the city it stopped in, as the window does: that is the
    // sweep that began at the city before and stopped in this one.
    EXPECT_EQ(view.Get(view.CurrentCity), 8);
    view.Answer = true;
    view.Progress.clear();
    ASSERT_TRUE(RunToEnd());

    // The row count covers the whole sweep and not just the city it stopped in: the second city
    // has stored nothing yet, and the rows named are those of the first.
    EXPECT_EQ(view.Get(view.Questions),
              QStringList({Question(cities[1], 1, 1, ExpectedRows(cities[0], 1).size())}));
    const QList<Request> second = LoggedRequests(log);
    EXPECT_EQ(second, QList<Request>({{cities[1], 1}, {cities[2], 1}}));
    const QList<Request> all = first + second;
    const Request underWay{cities[1], 1};
    // Over both runs the interrupted page is asked for twice and every other page once; the check
    // of the tables below shows that its rows are stored only once.
    for (const Request& r : all)
        EXPECT_EQ(all.count(r), r == underWay ? 2 : 1) << r.city.toStdString();
    for (const QString& city : cities)
        EXPECT_EQ(StoredRows(dbFile, city), ExpectedRows(city, 1)) << city.toStdString();
    // The progress counts the rows the first run stored.
    const QList<TSweepProgress> progress = view.Get(view.Progress);
    ASSERT_FALSE(progress.isEmpty());
    // The position counts from 1 at the city where the sweep first began, so the continued run
    // starts at 2 of 3 and not at 1 of 2.
    EXPECT_EQ(progress.first().City, 2);
    EXPECT_EQ(progress.first().CityCount, 3);
    EXPECT_EQ(progress.first().Rows, ExpectedRows(cities[0], 1).size());
}

// The run ended (a crash, a power cut) while a page's rows were being stored; another
// program may have appended to the table since. The rows the page noted in the ledger
// that did not reach the table are stored now, without asking the server again.
TEST_F(SweepRunTest, APageUnderWayIsCompletedFromTheLedgerWithoutAskingAgain) {
    const struct {
        const char* what;
        int stored;
        bool foreignRow;
    } cases[] = {
        {"ten rows stored, then a row of another program", 10, true},
        {"no row stored", 0, false},
        {"another program's row only", 0, true},
        {"every row stored", 49, false},
    };
    const QStringList foreign{U("stranger"), U("外人 \"x\""), U("http://elsewhere.test/"),
                              U("stranger@elsewhere.test")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetEverything();
        StartServer();
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        const QList<QStringList> page1 = ExpectedRows(City(), 1);
        const QList<QStringList> page2 = ExpectedRows(City(), 2);
        ASSERT_EQ(page2.size(), 49);
        {
            // The definition has to match the conditions of the run below, the same city and three
            // pages, or the run would not recognise the sweep as its own.
            const TSweepDefinition sweep = SingleCitySweep(City(), 3);
            TSQLiteSweepLedger ledger(TSQLiteSweepLedger::FileBeside(sweep.ResultDatabase));
            const qint64 id = ledger.BeginSweep(sweep);
            TResultDatabase table;
            table.Open(dbFile);
            CreateUserTable(table, City());
            for (const QStringList& row : page1)
                table.InsertRow(City(), row);
            ledger.EndPage(id, City(), 0, 1, static_cast<int>(page1.size()));
            // The highest row ID is read after page 1 and before any row of page 2, so it marks
            // the point in the table after which rows of the unfinished page can lie.
            ledger.BeginPage(id, City(), TPageUnderWay{0, 2, table.MaxRowId(City()), page2});
            for (int i = 0; i < c.stored; ++i)
                table.InsertRow(City(), page2[i]);
            if (c.foreignRow)
                table.InsertRow(City(), foreign);
            // Closed before the run opens the same file; the ledger is closed by the end of this
            // block.
            table.Close();
        }
        view.Answer = true;
        ASSERT_TRUE(RunToEnd());

        EXPECT_EQ(view.Get(view.Questions), QStringList({Question(City(), 3, 2, page1.size())}));
        // Page 2 is completed from the rows noted in the ledger, so page 3 is the only one the
        // server is asked for.
        EXPECT_EQ(PagesAsked(LoggedRequests(log)), QList<int>({3}));
        QList<QStringList> expected = page1 + page2.mid(0, c.stored);
        if (c.foreignRow)
            expected << foreign;
        // The missing rows go to the end of the table. In the first case that gives page 1, ten
        // rows of page 2, the foreign row, the other 39 and then page 3.
        expected += page2.mid(c.stored) + ExpectedRows(City(), 3);
        EXPECT_EQ(StoredRows(dbFile, City()), expected);
        EXPECT_TRUE(
            view.Get(view.StatusTexts)
                .contains(U("已补全上次中断的第 2 页: 49 行中补写 %1 行.").arg(49 - c.stored)));
    }
}

TEST_F(SweepRunTest, SkippingKnownMembersStoresOnlyNewOnes) {
    StartServer();
    view.WriteDb = true;
    view.FixedSwitches.PageCount = 2;
    ASSERT_TRUE(RunToEnd());
    const QList<QStringList> known = PageRows(City(), 1, 2);
    ASSERT_EQ(StoredRows(dbFile, City()), known);
    // An ordinary sweep adds no index; the one checked for further down appears only once known
    // members are skipped.
    EXPECT_FALSE(HasUsernameIndex(dbFile, City()));

    // The same sweep again: every member is known.
    view.Rows.clear();
    view.FixedSwitches.SkipKnown = true;
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(view.Get(view.Questions).isEmpty());
    EXPECT_EQ(StoredRows(dbFile, City()), known);
    EXPECT_TRUE(view.Get(view.Rows).isEmpty());
    // Every listed member is skipped, including one that the directory lists twice, so the count
    // is that of rows and not of different names.
    EXPECT_EQ(run->SkippedCount(), known.size());
    EXPECT_TRUE(HasUsernameIndex(dbFile, City()));
    EXPECT_EQ(view.Get(view.StatusTexts).last(),
              U("搜索已停止. 跳过数据库中已有的用户 %1 个.").arg(known.size()));

    // One page further: only its members are new, apart from any the directory listed on
    // an earlier page as well.
    view.FixedSwitches.PageCount = 3;
    ASSERT_TRUE(RunToEnd());
    QSet<QString> seen;
    // Starts with the usernames already stored; the first column is the key by which a member
    // counts as known.
    for (const QStringList& row : known)
        seen.insert(row[0]);
    QList<QStringList> fresh;
    for (const QStringList& row : ExpectedRows(City(), 3)) {
        if (!seen.contains(row[0]))
            fresh << row;
        // Added inside the loop, so a name listed twice on page 3 itself counts as new only the
        // first time.
        seen.insert(row[0]);
    }
    EXPECT_EQ(StoredRows(dbFile, City()), known + fresh);
    QList<QStringList> listed;
    for (const TUserRecord& r : view.Get(view.Rows))
        listed << r.Values();
    // The view's rows were last cleared before the second run, which listed none, so these all
    // come from the third.
    EXPECT_EQ(listed, fresh);
    // The count starts anew with each run: all rows of pages 1 and 2, and those of page 3 that
    // were not new.
    EXPECT_EQ(run->SkippedCount(), known.size() + ExpectedRows(City(), 3).size() - fresh.size());
}

TEST_F(SweepRunTest, AnAllCitiesSweepReportsItsProgressCityByCity) {
    view.FixedConditions.Province = U("吉林省");
    view.Cities = cityTable.GetCityName(6);
    ASSERT_EQ(view.Cities.size(), 10);
    view.CurrentCity = 6;
    view.WriteDb = true;
    view.FixedSwitches.AllCity = true;
    StartServer({QStringLiteral("--members-per-page"), QStringLiteral("10")});
    ASSERT_TRUE(RunToEnd());

    const QList<TSweepProgress> progress = view.Get(view.Progress);
    ASSERT_GE(progress.size(), 2);
    // The last report carries city 0 instead of a position, so the loop below leaves it out.
    EXPECT_EQ(progress.last().City, 0);
    QList<int> cities;
    qint64 rows = 0;
    for (const TSweepProgress& p : progress.mid(0, progress.size() - 1)) {
        // Reports in a row for one city are merged into one entry; going back to an earlier city
        // would add another and fail the comparison below.
        if (cities.isEmpty() || cities.last() != p.City)
            cities << p.City;
        EXPECT_EQ(p.CityCount, 4);
        // City counts from 1 and the sweep began at index 6, so city 1 is at index 6 and city 4 at
        // index 9.
        EXPECT_EQ(p.CityName, view.Cities.value(5 + p.City));
        EXPECT_EQ(p.PageCount, 1);
        EXPECT_GE(p.Rows, rows);
        rows = p.Rows;
    }
    EXPECT_EQ(cities, QList<int>({1, 2, 3, 4}));
    qint64 linked = 0;
    // The 10 has to equal the members per page given to the server above, or the expected rows
    // would be those of a page of another size.
    for (const QString& city : view.Cities.mid(6))
        linked += ExpectedRows(city, 1, 10).size();
    EXPECT_EQ(rows, linked);
    EXPECT_EQ(progress.first().SecondsLeft, -1); // no page done yet: no estimate
    // The report before the closing one comes when earlier cities are done, so it must carry an
    // estimate.
    EXPECT_GE(progress[progress.size() - 2].SecondsLeft, 0);
}

} // namespace
