/*
 * Drives whole search runs against a demo directory process and compares three records of each:
 * the requests the server logged, what the view was told, and the rows in the result database.
 * StartServer has to come before any click because it builds the run as well as the server.
 * RunToEnd suits tests that let a run finish; those that interrupt one click Start themselves,
 * wait for a logged request or a view entry, then stop it and call WaitForEnd. View, log and
 * database file outlive a run, so tests with repeated runs either clear what they compare or count
 * the earlier entries in.
 */
#include "tests/integration/SearchRunFixture.h"

#include <QThread>

#include <algorithm>
#include <thread>

namespace {

using SearchRunTest = SearchRunFixture;

// Pages 2, 5 and 7 fail, so the third failure falls on page 7 and pages 8 to 10 are never asked
// for. The failures need not be consecutive: pages 3, 4 and 6 are read in between without
// resetting the count.
TEST_F(SearchRunTest, ThirdFailedPageEndsASingleCityRun) {
    StartServer({QStringLiteral("--fail-pages"), QStringLiteral("2,5,7")});
    view.FixedSwitches.PageCount = 10;
    view.FixedSwitches.ShutDown = true; // never for a single-city run
    ASSERT_TRUE(RunToEnd());

    QList<Request> expected;
    for (int page = 1; page <= 7; ++page)
        expected << Request{U("东城区"), page};
    EXPECT_EQ(LoggedRequests(log), expected);
    EXPECT_TRUE(run->EndedByFailures());
    // Item 3 receives the number of a page that was read and a closing 0 when the run ends; the
    // failed pages leave no entry.
    EXPECT_EQ(view.Get(view.Item3), QStringList({U("1"), U("3"), U("4"), U("6"), U("0")}));
    // Four pages were read at 49 records each, 196 rows in all.
    EXPECT_EQ(view.Get(view.Rows).size(), 4 * 49);
    EXPECT_TRUE(
        view.Get(view.StatusTexts).contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));
    EXPECT_EQ(view.Get(view.StatusTexts).last(), U("3 页读取失败, 搜索已停止."));
    EXPECT_EQ(shutDown.Calls, 0);
    EXPECT_TRUE(view.Get(view.GroupsEnabled));
}

TEST_F(SearchRunTest, ADeeplyNestedPageFailsLikeAnyFailedPage) {
    StartServer({QStringLiteral("--nested-pages"), QStringLiteral("2")});
    view.FixedSwitches.PageCount = 3;
    ASSERT_TRUE(RunToEnd());
    // Page 3 is still requested after page 2 fails, because one failure is below the limit of
    // three.
    EXPECT_EQ(LoggedRequests(log).size(), 3);
    EXPECT_FALSE(run->EndedByFailures());
    EXPECT_EQ(view.Get(view.Rows).size(), 2 * 49);
    EXPECT_EQ(view.Get(view.Item3), QStringList({U("1"), U("3"), U("0")}));
    EXPECT_TRUE(
        view.Get(view.StatusTexts).contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));
}

TEST_F(SearchRunTest, PagesWithoutEntriesDoNotEndTheRun) {
    StartServer({QStringLiteral("--pages-per-city"), QStringLiteral("2")});
    view.FixedSwitches.PageCount = 4;
    ASSERT_TRUE(RunToEnd());
    // The city has two pages, yet pages 3 and 4 are requested too: an empty page is not taken as
    // the end of the list.
    EXPECT_EQ(LoggedRequests(log).size(), 4);
    EXPECT_FALSE(run->EndedByFailures());
    EXPECT_EQ(view.Get(view.Item5), QStringList({U("49"), U("98")})); // empty pages leave it
}

TEST_F(SearchRunTest, AllCitiesRunSearchesFromTheSelectedCityToTheLastAndShutsDownAfter) {
    StartServer();
    view.FixedConditions.Province = U("吉林省");
    view.Cities = cityTable.GetCityName(6);
    ASSERT_EQ(view.Cities.size(), 10);
    view.CurrentCity = 3;
    view.FixedSwitches.AllCity = true;
    view.FixedSwitches.ShutDown = true;
    view.WriteDb = true;
    // Starts at -1, which no request count can equal, so a shut-down that never came cannot pass
    // for one that came before the first request.
    int requestsAtShutDown = -1;
    shutDown.Probe = [&] { requestsAtShutDown = static_cast<int>(LoggedRequests(log).size()); };
    ASSERT_TRUE(RunToEnd());

    // Ten cities from index 3 on leave seven, indexes 3 to 9, hence seven requests and seven
    // tables.
    const QStringList visited = view.Cities.mid(3);
    QList<Request> expected;
    for (const QString& city : visited)
        expected << Request{city, 1};
    EXPECT_EQ(LoggedRequests(log), expected);
    EXPECT_EQ(view.Get(view.Selected), QList<int>({3, 4, 5, 6, 7, 8, 9}));
    // Tables sorts by rowid, so this compares the order of the tables as well as their names.
    EXPECT_EQ(Tables(dbFile), visited);
    for (const QString& city : visited)
        EXPECT_EQ(StoredRows(dbFile, city), ExpectedRows(city, 1)) << city.toStdString();
    EXPECT_EQ(run->CurrentTableName, visited.last());
    EXPECT_EQ(shutDown.Calls, 1);
    EXPECT_EQ(requestsAtShutDown, 7);
    EXPECT_TRUE(view.Get(view.FixedSwitches).Sleep); // an all-cities run switches pausing on
}

TEST_F(SearchRunTest, FailuresNeverEndAnAllCitiesRunAndAFailedCityIsTriedTwiceMore) {
    StartServer({QStringLiteral("--fail-pages"), QStringLiteral("all")});
    view.FixedConditions.Province = U("吉林省");
    view.Cities = cityTable.GetCityName(6);
    // Index 6 of ten leaves four cities. The first takes three requests and the other three take
    // one each: six failures in a row, twice what ends a single-city run.
    view.CurrentCity = 6;
    view.FixedSwitches.AllCity = true;
    ASSERT_TRUE(RunToEnd());
    // The repeat count covers the whole run: only the first failed city gets its passes.
    const QStringList c = view.Cities;
    EXPECT_EQ(LoggedRequests(log),
              QList<Request>({{c[6], 1}, {c[6], 1}, {c[6], 1}, {c[7], 1}, {c[8], 1}, {c[9], 1}}));
    EXPECT_FALSE(run->EndedByFailures());
}

TEST_F(SearchRunTest, StopEndsAnAllCitiesRunAndTheShutDownStillFollows) {
    StartServer({QStringLiteral("--delay-ms"), QStringLiteral("300")});
    view.Cities = cityTable.GetCityName(0);
    view.FixedSwitches.AllCity = true;
    view.FixedSwitches.ShutDown = true;
    run->Btn_StartClick();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The second selection shows that the run has moved on to its second city. The deadline keeps
    // a run that never gets there from hanging the test.
    while (view.Get(view.Selected).size() < 2 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    run->Btn_StopClick();
    ASSERT_TRUE(WaitForEnd());
    // The second city's request may or may not have been logged when Stop arrives, so one and two
    // are both right.
    EXPECT_LE(LoggedRequests(log).size(), 2);
    EXPECT_LT(view.Get(view.Selected).size(), 18);
    EXPECT_EQ(shutDown.Calls, 1);
}

// Five runs share one database and one program. The first city is searched by runs 1 and 4, the
// second by runs 2 and 3, and the third by runs 3 and 5, so each table ends up with two pages of
// rows. The question marks and the trailing space in the names check that a table is named by the
// city's exact text.
TEST_F(SearchRunTest, EveryDatabaseRunFilesItsRowsUnderTheCityItSearches) {
    StartServer();
    view.WriteDb = true;
    view.FixedConditions.Province = U("香港特别行政区");
    view.Cities = {U("深水?肚?"), U("东城区 "), U("西城区")};

    view.CurrentCity = 0;
    ASSERT_TRUE(RunToEnd());
    view.CurrentCity = 1; // another city in the same program: a table of its own
    ASSERT_TRUE(RunToEnd());
    view.CurrentCity = 1; // an all-cities run makes a table per city
    view.FixedSwitches.AllCity = true;
    ASSERT_TRUE(RunToEnd());
    view.FixedSwitches.AllCity = false;
    view.CurrentCity = 0; // and a later run goes back to its own city's table
    ASSERT_TRUE(RunToEnd());
    view.FixedConditions.SearchMode = 1; // a name search files under the city list's text
    view.FixedConditions.Name = U("abc");
    view.CurrentCity = 2;
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(Tables(dbFile), QStringList({U("深水?肚?"), U("东城区 "), U("西城区")}));
    EXPECT_EQ(StoredRows(dbFile, U("深水?肚?")),
              ExpectedRows(U("深水?肚?"), 1) + ExpectedRows(U("深水?肚?"), 1));
    EXPECT_EQ(StoredRows(dbFile, U("东城区 ")),
              ExpectedRows(U("东城区 "), 1) + ExpectedRows(U("东城区 "), 1));
    const QList<QStringList> west = StoredRows(dbFile, U("西城区"));
    ASSERT_EQ(west.size(), 49 + 49);
    EXPECT_EQ(west.mid(0, 49), ExpectedRows(U("西城区"), 1));
    // The last stored row is compared with the last listed one, as ExpectedRows takes no search
    // name and describes plain city pages.
    EXPECT_EQ(west.last(), view.Get(view.Rows).last().Values()); // the name search's rows follow
    EXPECT_EQ(run->CurrentTableName, U("西城区"));
    const QStringList status = view.Get(view.StatusTexts);
    // Runs 3 and 5 both announce the table although it exists by run 5: the message follows the
    // use of a table, while the list of tables above shows there is one.
    EXPECT_EQ(status.count(U("创建数据库表: 西城区")), 2);
    EXPECT_FALSE(status.contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));

    // The hard nicknames arrive exactly as the page carries them.
    const QList<QStringList> rows = StoredRows(dbFile, U("深水?肚?"));
    // Column 1 is the nickname; rows hold Username, Nick, URL and EMail in that order.
    auto hasNick = [&](const QString& part) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const QStringList& r) { return r[1].contains(part); });
    };
    EXPECT_TRUE(hasNick(U("'")));
    EXPECT_TRUE(hasNick(U("\"")));
    // The entity is stored as its five characters, not decoded to a bare ampersand.
    EXPECT_TRUE(hasNick(U("&amp;")));
    EXPECT_FALSE(hasNick(U("|")));
}

TEST_F(SearchRunTest, ARunAfterTheDatabaseFileWasDeletedStoresItsRowsInANewFile) {
    StartServer();
    view.WriteDb = true;
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(StoredRows(dbFile, U("东城区")).size(), 49);
    ASSERT_TRUE(QFile::remove(dbFile));
    ASSERT_TRUE(RunToEnd());
    // Exactly one page of rows has to be found at the path again. A connection kept from the first
    // run would belong to the removed file, and its rows would not show up here.
    EXPECT_EQ(StoredRows(dbFile, U("东城区")), ExpectedRows(U("东城区"), 1));
    EXPECT_FALSE(
        view.Get(view.StatusTexts).contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));
}

TEST_F(SearchRunTest, ATableThatCannotBeMadeIsReportedAndEndsTheRunWithoutPoweringOff) {
    StartServer();
    {
        // An index already holds the city's name, so no table can take it.
        TResultDatabase setup;
        // SQLite keeps tables and indexes in one namespace, so the index blocks a table of the
        // same name. The setup connection is closed before the run opens the file.
        setup.Open(dbFile);
        setup.ExecuteSql("CREATE TABLE other (x Text); CREATE INDEX \"东城区\" ON other (x);");
        setup.Close();
    }
    const QString error = U("数据库 \"%1\" 中已有名为 \"东城区\" 的索引, 不是可以写入的表. "
                            "请删除或改名它, 或换一个数据库文件.")
                              .arg(QDir::toNativeSeparators(dbFile));
    const struct {
        const char* what;
        bool allCities;
    } cases[] = {{"single city", false}, {"all cities", true}};
    for (const auto& c : cases) {
        // The view is kept for both cases, so without clearing, the second would see the first
        // one's error as well. No run is active here, which is why the fields are touched without
        // the lock.
        view.Errors.clear();
        view.StatusTexts.clear();
        view.WriteDb = true;
        view.CurrentCity = 0;
        view.FixedSwitches.AllCity = c.allCities;
        view.FixedSwitches.ShutDown = true;
        ASSERT_TRUE(RunToEnd()) << c.what;
        EXPECT_EQ(view.Get(view.Errors), QStringList{error}) << c.what;
        EXPECT_EQ(view.Get(view.StatusTexts).last(), error) << c.what;
        EXPECT_EQ(run->RunError(), error) << c.what;
        EXPECT_TRUE(view.Get(view.GroupsEnabled)) << c.what;
    }
    EXPECT_TRUE(LoggedRequests(log).isEmpty());
    // The switch was on in both cases, so the all-cities run shows that a database error
    // suppresses the power-off a finished run would bring.
    EXPECT_EQ(shutDown.Calls, 0);

    // The next run that can make its table reports nothing.
    view.WriteDb = false;
    view.FixedSwitches.AllCity = false;
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(run->RunError().isEmpty());
}

// A page whose server sends its head and then nothing (or a byte a second) must not hold
// Stop for the 30 s the client waits for traffic.
TEST_F(SearchRunTest, StopInTheMiddleOfAHangingPageEndsTheRunWithinASecond) {
    for (const char* fault : {"--stall-pages", "--trickle-pages"}) {
        SCOPED_TRACE(fault);
        // A log left from the first fault would satisfy WaitForRequests(2) at once, and a database
        // left from it would hold page 1's rows twice.
        QFile::remove(log);
        QFile::remove(dbFile);
        view.StatusTexts.clear();
        view.Item3.clear();
        StartServer({U(fault), QStringLiteral("2")});
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        run->Btn_StartClick();
        // The second request is the faulty page; by then page 1 has been read and stored.
        ASSERT_TRUE(WaitForRequests(2));
        QThread::msleep(300); // into the page's transfer
        const auto stopped = std::chrono::steady_clock::now();
        run->Btn_StopClick();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);
        EXPECT_FALSE(run->EndedByFailures());
        // Neither read nor failed: page 1's rows are kept and nothing else happened.
        EXPECT_EQ(StoredRows(dbFile, U("东城区")), ExpectedRows(U("东城区"), 1));
        EXPECT_EQ(view.Get(view.Item3), QStringList({U("1"), U("0")}));
        EXPECT_FALSE(
            view.Get(view.StatusTexts).contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));
        EXPECT_EQ(view.Get(view.StatusTexts).last(), U("搜索已停止."));
        EXPECT_EQ(LoggedRequests(log).size(), 2);
    }
}

// Stop lets an all-cities run end with the power-off it was asked for; closing the
// program abandons it, and the computer stays on.
TEST_F(SearchRunTest, AnAbandonedAllCitiesRunNeverPowersOff) {
    const struct {
        const char* what;
        void (TSearchRun::*end)();
        int shutDowns;
    } cases[] = {{"stop", &TSearchRun::RequestStop, 1}, {"abandon", &TSearchRun::Abandon, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log);
        // The recorder outlives the cases, so its count is reset for each.
        shutDown.Calls = 0;
        StartServer({QStringLiteral("--stall-pages"), QStringLiteral("1")});
        view.CurrentCity = 0;
        view.FixedSwitches.AllCity = true;
        view.FixedSwitches.ShutDown = true;
        run->Btn_StartClick();
        ASSERT_TRUE(WaitForRequests(1));
        const auto ended = std::chrono::steady_clock::now();
        ((*run).*c.end)();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_LT(std::chrono::steady_clock::now() - ended, 1500ms);
        EXPECT_EQ(shutDown.Calls, c.shutDowns);
        // The stalled first page stays the only request: neither ending lets the run go on to
        // another city or repeat this one.
        EXPECT_EQ(LoggedRequests(log).size(), 1);
    }
}

// A stop or abandon raised while the run is starting (a signal as the command line sets
// it going) is kept: the run asks for no page, and only a stop powers off. The request
// holds for that run alone; the next one reads its pages.
TEST_F(SearchRunTest, AStopRaisedBeforeTheRunStartsEndsItBeforeItsFirstPage) {
    const struct {
        const char* what;
        void (TSearchRun::*end)();
        int shutDowns;
    } cases[] = {{"stop", &TSearchRun::RequestStop, 1}, {"abandon", &TSearchRun::Abandon, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log);
        shutDown.Calls = 0;
        StartServer();
        view.CurrentCity = 0;
        view.FixedSwitches.AllCity = true;
        view.FixedSwitches.ShutDown = true;
        ((*run).*c.end)();
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(LoggedRequests(log).size(), 0);
        EXPECT_EQ(shutDown.Calls, c.shutDowns);
        EXPECT_EQ(view.Get(view.StatusTexts).last(), U("搜索已停止."));

        view.FixedSwitches.AllCity = false;
        view.FixedSwitches.ShutDown = false;
        ASSERT_TRUE(RunToEnd());
        // The log is not cleared after the stopped run, which added nothing to it, so exactly one
        // request means the second run read its page.
        EXPECT_EQ(LoggedRequests(log).size(), 1);
    }
}

TEST_F(SearchRunTest, StopDuringAPauseEndsTheRunWithinASecond) {
    StartServer();
    view.FixedSwitches.PageCount = 3;
    view.FixedSwitches.Sleep = true;
    run->Btn_StartClick();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto pausing = [&] {
        // One copy serves both checks, so the list cannot change between them, and last() is not
        // reached on an empty list.
        const QStringList texts = view.Get(view.StatusTexts);
        return !texts.isEmpty() && texts.last().endsWith(U(" 秒 - 后执行."));
    };
    while (!pausing() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The loop also ends at its deadline, so the pause has to be confirmed before its interruption
    // is timed.
    ASSERT_TRUE(pausing());
    const auto stopped = std::chrono::steady_clock::now();
    run->Btn_StopClick();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    EXPECT_EQ(LoggedRequests(log).size(), 1);
    EXPECT_EQ(view.Get(view.Item3), QStringList({U("1"), U("0")}));
    EXPECT_EQ(view.Get(view.StatusTexts).last(), U("搜索已停止."));
}

TEST_F(SearchRunTest, DatabaseOnlyCountsRecordsAndListsNothing) {
    StartServer();
    view.FixedSwitches.PageCount = 2;
    view.FixedSwitches.NotShowNode = true;
    view.WriteDb = true;
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(view.Get(view.Rows).isEmpty());
    // The records stored: an entry that gave none (the anchorless line) is not counted.
    EXPECT_EQ(view.Get(view.Item5), QStringList({U("49"), U("98")}));
    EXPECT_EQ(StoredRows(dbFile, U("东城区")).size(), 98);

    // Without the switch item 5 shows the list's rows, earlier runs included.
    view.FixedSwitches.NotShowNode = false;
    // One extra row stands for an earlier run's. The list then holds 1 + 49 = 50 rows after the
    // first page and 99 after the second; mid(2) skips the two counts of the first run.
    view.AddResultRow(TUserRecord{});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(view.Get(view.Item5).mid(2), QStringList({U("50"), U("99")}));
}

TEST_F(SearchRunTest, ADatabaseThatCannotBeOpenedStopsTheRunBeforeItStarts) {
    StartServer();
    view.WriteDb = true;
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Data"))).removeRecursively());
    run->Btn_StartClick();
    // Start refuses before returning, so no event loop is needed to see the run idle.
    EXPECT_FALSE(run->Active());
    // Said before anything is made beside the file, in words that name it.
    EXPECT_EQ(view.Get(view.Errors),
              QStringList({U("数据库文件 \"%1\" 所在的文件夹不存在, 请在选项中重新选择.")
                               .arg(QDir::toNativeSeparators(
                                   dir.filePath(QStringLiteral("Data/Data.db3"))))}));
    EXPECT_TRUE(view.Get(view.GroupsEnabled));
    EXPECT_TRUE(LoggedRequests(log).isEmpty());
    EXPECT_FALSE(db.Opened());

    // Back to idle: the next Start runs.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Data")));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(StoredRows(dbFile, U("东城区")).size(), 49);
}

// One refused row keeps its whole page out of the table and the list, and ends the run:
// a database fault is not a failed page.
TEST_F(SearchRunTest, ARefusedRowKeepsItsPageOutAndEndsTheRun) {
    StartServer();
    view.WriteDb = true;
    view.FixedSwitches.PageCount = 3;
    const QList<QStringList> page2 = ExpectedRows(U("东城区"), 2);
    // The eleventh record of page 2. Ten rows of that page go in before the trigger refuses this
    // one, so finding page 1 alone in the table shows that they were taken back. The trigger needs
    // its table to exist, which is why the setup creates it with the run's columns.
    const QString refused = page2[10][0];
    {
        TResultDatabase setup;
        setup.Open(dbFile);
        setup.ExecuteSql(
            (QStringLiteral(
                 "CREATE TABLE \"东城区\" (Username Text, Nick Text, URL Text, EMail Text);"
                 "CREATE TRIGGER refuse BEFORE INSERT ON \"东城区\" WHEN NEW.Username = '") +
             refused + QStringLiteral("' BEGIN SELECT RAISE(ABORT, 'refused'); END;"))
                .toUtf8());
        setup.Close();
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(LoggedRequests(log).size(), 2);
    EXPECT_EQ(StoredRows(dbFile, U("东城区")), ExpectedRows(U("东城区"), 1));
    EXPECT_EQ(view.Get(view.Rows).size(), 49);
    EXPECT_EQ(view.Get(view.Item5), QStringList({U("49")}));
    EXPECT_FALSE(
        view.Get(view.StatusTexts).contains(U("上次执行网络可能异常或者缓慢,您可以重新尝试.")));
    // 19 is SQLite's constraint error, which RAISE(ABORT) produces together with its own text.
    EXPECT_EQ(run->RunError(), U("数据库 \"%1\" 出错, 搜索已停止: SQLite3 Error 19 - refused")
                                   .arg(QDir::toNativeSeparators(dbFile)));
}

TEST_F(SearchRunTest, StartRefusesWhatTheWindowRefuses) {
    // The delay keeps the accepted run at the end busy long enough for a second click to find it
    // active.
    StartServer({QStringLiteral("--delay-ms"), QStringLiteral("500")});
    const struct {
        const char* what;
        int mode;
        const char* name;
        const char* ageFrom;
        const char* ageTo;
        const char* error;
    } cases[] = {
        {"empty name", 1, "", "0", "0", "搜索名称不能为空."},
        {"ages reversed", 0, "", "30", "20", "年龄段选择错误,正确: 20~30"},
        {"age-to 0 with an age-from", 0, "", "20", "0", "年龄段选择错误,正确: 20~30"},
        {"no age selected", 0, "", "20", "", "年龄 \"\" 不是有效的数字, 请选择年龄."},
    };
    for (const auto& c : cases) {
        view.Errors.clear();
        view.FixedConditions.SearchMode = c.mode;
        view.FixedConditions.Name = U(c.name);
        view.FixedConditions.AgeFrom = U(c.ageFrom);
        view.FixedConditions.AgeTo = U(c.ageTo);
        run->Btn_StartClick();
        EXPECT_FALSE(run->Active()) << c.what;
        EXPECT_EQ(view.Get(view.Errors), QStringList({U(c.error)})) << c.what;
    }
    // A name search skips the age check.
    view.FixedConditions.SearchMode = 1;
    view.FixedConditions.Name = U("abc");
    run->Btn_StartClick();
    EXPECT_TRUE(run->Active());
    run->Btn_StartClick();
    EXPECT_EQ(view.Get(view.Warnings), QStringList({U("软件正在搜索中,您可选择停止.")}));
    ASSERT_TRUE(WaitForEnd());
    // One request in all: the refused starts sent none, and the second click began no run of its
    // own.
    EXPECT_EQ(LoggedRequests(log).size(), 1);
}

} // namespace
