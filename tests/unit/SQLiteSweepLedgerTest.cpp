/*
 * Checks the SQLite record that lets an interrupted search over cities and pages continue where it
 * stopped. A sweep is looked up by its whole definition and then addressed by the id from
 * BeginSweep; a page may be noted with its rows while under way, and EndPage turns it into a done
 * one. What to continue is worked out from the done pages. Each test starts with an empty ledger
 * file, and several open further ledger objects on it to play a restart or a second run at the
 * same time.
 */
#include "search/SQLiteSweepLedger.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

TSweepDefinition Sweep(QStringList cities, int pages) {
    TSweepDefinition d;
    d.BaseUrl = U("http://127.0.0.1:8760/");
    d.MailDomain = U("example.com");
    d.ResultDatabase = U("/data/Data.db3");
    d.Province = U("吉林省");
    d.AgeFrom = U("20");
    d.AgeTo = U("30");
    // Must be worked out before the list is moved away on the next line, as a moved-from list
    // would no longer give the count.
    d.AllCities = cities.size() > 1;
    d.Cities = std::move(cities);
    d.PageCount = pages;
    return d;
}

// Members are built in this order, each from the one before, and destroyed in reverse: the ledger
// closes its database before the folder is deleted. Reordering them would break both.
class SQLiteSweepLedgerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Sweeps.db3"));
    TSQLiteSweepLedger ledger{file};
};

// City indexes count from 0 and pages from 1, so a sweep just begun continues at city 0, page 1.
TEST_F(SQLiteSweepLedgerTest, FindsTheFirstPageNotDoneAndTheRowsSoFar) {
    const TSweepDefinition d = Sweep({U("长春市"), U("吉林市"), U("四平市")}, 3);
    EXPECT_FALSE(ledger.FindUnfinished(d));
    const qint64 id = ledger.BeginSweep(d);

    std::optional<TUnfinishedSweep> open = ledger.FindUnfinished(d);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->Id, id);
    EXPECT_EQ(open->CityIndex, 0);
    EXPECT_EQ(open->City, U("长春市"));
    EXPECT_EQ(open->Page, 1);
    EXPECT_EQ(open->Rows, 0);

    for (int page = 1; page <= 3; ++page)
        ledger.EndPage(id, U("长春市"), 0, page, page == 3 ? 0 : 49); // page 3 was empty
    ledger.EndPage(id, U("吉林市"), 1, 1, 49);
    // The place to continue is the first gap, not the page after the last one done: city 1 has
    // pages 1 and 3, so page 2 comes next.
    ledger.EndPage(id, U("吉林市"), 1, 3, 20); // done out of order: page 2 is still to do
    // Rows noted for a page under way are not rows done.
    ledger.BeginPage(id, U("吉林市"), TPageUnderWay{1, 2, 147, {{U("a"), U("b")}}});

    open = ledger.FindUnfinished(d);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->Id, id);
    EXPECT_EQ(open->CityIndex, 1);
    EXPECT_EQ(open->City, U("吉林市"));
    EXPECT_EQ(open->Page, 2);
    // The empty page 3 of the first city adds nothing but counts as done: 49 + 49 + 0 for the
    // first city and 49 + 20 for the second make 167. The row of the page under way is left out.
    EXPECT_EQ(open->Rows, 49 + 49 + 49 + 20);
    EXPECT_EQ(ledger.DonePages(id), QSet<TPageKey>({{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 3}}));
}

TEST_F(SQLiteSweepLedgerTest, OnlyTheSameDefinitionIsTheSameSweep) {
    const TSweepDefinition d = Sweep({U("长春市"), U("吉林市")}, 3);
    ledger.BeginSweep(d);
    // The unchanged definition has to be found first, or the misses below would prove nothing.
    ASSERT_TRUE(ledger.FindUnfinished(d));
    // Each case alters one property of the stored definition, and each alone must make it a
    // different sweep. The order of the cities counts too, because done pages are kept by city
    // index.
    const struct {
        const char* what;
        std::function<void(TSweepDefinition&)> change;
    } cases[] = {
        {"base address", [](TSweepDefinition& x) { x.BaseUrl = U("http://127.0.0.1:8761/"); }},
        {"mail domain", [](TSweepDefinition& x) { x.MailDomain = U("example.org"); }},
        {"result database", [](TSweepDefinition& x) { x.ResultDatabase = U("/data/Other.db3"); }},
        {"search mode", [](TSweepDefinition& x) { x.SearchMode = 1; }},
        {"province", [](TSweepDefinition& x) { x.Province = U("辽宁省"); }},
        {"name", [](TSweepDefinition& x) { x.Name = U("abc"); }},
        {"age from", [](TSweepDefinition& x) { x.AgeFrom = U("21"); }},
        {"age to", [](TSweepDefinition& x) { x.AgeTo = U("31"); }},
        {"gender", [](TSweepDefinition& x) { x.Gender = TGender::Woman; }},
        {"all cities", [](TSweepDefinition& x) { x.AllCities = false; }},
        {"starting city", [](TSweepDefinition& x) { x.Cities.removeFirst(); }},
        {"city order",
         [](TSweepDefinition& x) {
             // The right side is built completely before it is assigned, so both old entries are
             // still there to be read.
             x.Cities = {x.Cities[1], x.Cities[0]};
         }},
        {"page count", [](TSweepDefinition& x) { x.PageCount = 4; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        TSweepDefinition other = d;
        c.change(other);
        EXPECT_FALSE(ledger.FindUnfinished(other)) << c.what;
    }
}

// The first sweep has one page done and one under way when it is begun again, so both kinds of
// record have to go. The second differs only in its city and must keep its progress.
TEST_F(SQLiteSweepLedgerTest, ANewSweepDropsOnlyTheUnfinishedOneWithTheSameDefinition) {
    const TSweepDefinition first = Sweep({U("长春市")}, 5);
    const TSweepDefinition second = Sweep({U("吉林市")}, 5);
    const qint64 old = ledger.BeginSweep(first);
    ledger.EndPage(old, U("长春市"), 0, 1, 49);
    ledger.BeginPage(old, U("长春市"), TPageUnderWay{0, 2, 49, {{U("x")}}});
    const qint64 kept = ledger.BeginSweep(second);
    ledger.EndPage(kept, U("吉林市"), 0, 1, 30);

    const qint64 fresh = ledger.BeginSweep(first);
    EXPECT_NE(fresh, old);
    const std::optional<TUnfinishedSweep> open = ledger.FindUnfinished(first);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->Id, fresh);
    EXPECT_EQ(open->Page, 1);
    EXPECT_EQ(open->Rows, 0);
    // Asked by the old id, since a lookup by definition would show only the new sweep and hide
    // records left behind.
    EXPECT_TRUE(ledger.DonePages(old).isEmpty());
    EXPECT_TRUE(ledger.PagesUnderWay(old).isEmpty());

    const std::optional<TUnfinishedSweep> other = ledger.FindUnfinished(second);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Id, kept);
    // Page 1 of this sweep was done with 30 rows before the other was begun again, so it still
    // continues at page 2.
    EXPECT_EQ(other->Page, 2);
    EXPECT_EQ(other->Rows, 30);
}

// Two ways for a sweep to have nothing left: marked by FinishSweep, or with both of its pages done
// but never marked, as after a stop just before the mark.
TEST_F(SQLiteSweepLedgerTest, AFinishedSweepIsNotFound) {
    const TSweepDefinition d = Sweep({U("长春市")}, 2);
    const qint64 id = ledger.BeginSweep(d);
    ledger.EndPage(id, U("长春市"), 0, 1, 49);
    ledger.EndPage(id, U("长春市"), 0, 2, 49);
    ledger.FinishSweep(id);
    EXPECT_FALSE(ledger.FindUnfinished(d));

    // Nor is one whose every page is done, finished or not.
    const qint64 next = ledger.BeginSweep(d);
    ledger.EndPage(next, U("长春市"), 0, 1, 49);
    ledger.EndPage(next, U("长春市"), 0, 2, 0);
    EXPECT_FALSE(ledger.FindUnfinished(d));
}

TEST_F(SQLiteSweepLedgerTest, APageUnderWayKeepsItsRowsExactlyAcrossARestart) {
    const TSweepDefinition d = Sweep({U("长春市"), U("吉林市")}, 5);
    // Values that a careless text encoding would damage: quotes, a backslash, an empty string,
    // line breaks and tabs, a character outside the basic Unicode plane, text that looks like JSON
    // itself, and a row with no columns at all.
    const QList<QStringList> rows{
        {U("olq3o3"), U("moon's blog"), U("http://127.0.0.1:8760/olq3o3"), U("olq3o3@example.com")},
        {U("m4iac"), U("say \"sunny\""), U("a\\b"), U("")},
        {U("l2"), U("两行\n第二行\r\n\t制表"), U("明光雪水云 😀"), U("[\"json\", {}]")},
        {},
    };
    // The row id needs more than 32 bits, so a narrower type anywhere on the way would change it.
    const TPageUnderWay page{1, 4, 1234567890123, rows};
    // Written second but with the lower city index, so the order checked below cannot simply be
    // the order of writing.
    const TPageUnderWay other{0, 2, 0, {{U("single")}}};
    qint64 id = 0;
    {
        // The writer is gone at the end of the block, so the reader can only know what reached the
        // file.
        TSQLiteSweepLedger writer(file);
        id = writer.BeginSweep(d);
        writer.BeginPage(id, U("吉林市"), page);
        writer.BeginPage(id, U("长春市"), other);
    }
    TSQLiteSweepLedger reader(file);
    const QList<TPageUnderWay> under = reader.PagesUnderWay(id);
    ASSERT_EQ(under.size(), 2);
    // City by city, page by page.
    EXPECT_EQ(under[0].CityIndex, 0);
    EXPECT_EQ(under[0].Page, 2);
    EXPECT_EQ(under[0].RowIdBefore, 0);
    EXPECT_EQ(under[0].Rows, other.Rows);
    EXPECT_EQ(under[1].CityIndex, 1);
    EXPECT_EQ(under[1].Page, 4);
    EXPECT_EQ(under[1].RowIdBefore, page.RowIdBefore);
    EXPECT_EQ(under[1].Rows, rows);

    // Once done, a page is no longer under way.
    reader.EndPage(id, U("吉林市"), 1, 4, static_cast<int>(rows.size()));
    // Only the page that was ended leaves the list; the other city's page 2 stays under way.
    const QList<TPageUnderWay> left = reader.PagesUnderWay(id);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Page, 2);
    EXPECT_TRUE(reader.DonePages(id).contains({1, 4}));
}

// Completed answers whether there is nothing to continue: every page of the latest sweep
// of the definition done, whether or not the sweep was marked finished.
TEST_F(SQLiteSweepLedgerTest, ASweepIsCompletedWhenEveryPageIsDone) {
    // With two pages the answer must stay false after the first and turn true with the second,
    // although that one brought 0 rows.
    const TSweepDefinition d = Sweep({U("长春市")}, 2);
    EXPECT_FALSE(ledger.Completed(d)); // never begun
    const qint64 id = ledger.BeginSweep(d);
    EXPECT_FALSE(ledger.Completed(d));
    ledger.EndPage(id, U("长春市"), 0, 1, 49);
    EXPECT_FALSE(ledger.Completed(d));
    ledger.EndPage(id, U("长春市"), 0, 2, 0);
    EXPECT_TRUE(ledger.Completed(d));
    ledger.FinishSweep(id);
    EXPECT_TRUE(ledger.Completed(d));
    // Three pages make another definition, one that was never begun, so it is not completed by the
    // two pages done here.
    EXPECT_FALSE(ledger.Completed(Sweep({U("长春市")}, 3)));
    // Begun again: the new sweep has pages to do.
    ledger.BeginSweep(d);
    EXPECT_FALSE(ledger.Completed(d));
}

// A result file's own journal mode outlives the ledger object that noted it, as it must
// outlive a crashed run.
TEST_F(SQLiteSweepLedgerTest, AnOwnJournalModeIsKeptUntilForgotten) {
    // The second path below is this one with a "2" added. Paths must match as a whole: a match on
    // the beginning would mix up the modes or forget both.
    const QString result = dir.filePath(QStringLiteral("Data.db3"));
    EXPECT_FALSE(ledger.OwnJournalMode(result));
    {
        TSQLiteSweepLedger crashed(file);
        crashed.NoteOwnJournalMode(result, U("delete"));
        crashed.NoteOwnJournalMode(result + U("2"), U("truncate"));
    }
    TSQLiteSweepLedger next(file);
    EXPECT_EQ(next.OwnJournalMode(result), U("delete"));
    EXPECT_EQ(next.OwnJournalMode(result + U("2")), U("truncate"));
    next.ForgetOwnJournalMode(result);
    EXPECT_FALSE(next.OwnJournalMode(result));
    // The fixture's ledger was opened before any of these notes were made and still sees them, so
    // the answer comes from the file and not from a copy read at the start.
    EXPECT_EQ(ledger.OwnJournalMode(result + U("2")), U("truncate"));
}

// One run at a time holds a ledger; the lock goes with the ledger object that held it.
TEST_F(SQLiteSweepLedgerTest, OnlyOneRunHoldsALedger) {
    const QString busy = U("另一个搜索正在写入同一个数据库文件夹 (搜索进度文件 \"%1\"), "
                           "请等它结束后再开始.")
                             .arg(QDir::toNativeSeparators(file));
    // Held by pointer so that the lock can be released in the middle of the test by destroying the
    // object.
    auto first = std::make_unique<TSQLiteSweepLedger>(file);
    first->HoldForRun();
    first->HoldForRun(); // held already: nothing changes
    TSQLiteSweepLedger second(file);
    try {
        second.HoldForRun();
        FAIL() << "two runs held one ledger";
    } catch (const ESweepLedger& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), busy);
    }
    // Reading and writing the ledger is not held up by the lock.
    const qint64 id = second.BeginSweep(Sweep({U("长春市")}, 1));
    EXPECT_TRUE(first->FindUnfinished(Sweep({U("长春市")}, 1)));
    first.reset();
    // The same object that was refused can take the lock once the first is gone, so a refusal
    // leaves it usable.
    EXPECT_NO_THROW(second.HoldForRun());
    EXPECT_GT(id, 0);
}

// Every failure names the ledger file and gives SQLite's text.
TEST_F(SQLiteSweepLedgerTest, FailuresNameTheLedgerFile) {
    const QString missing = dir.filePath(QStringLiteral("no/such/Sweeps.db3"));
    try {
        // The folder is missing, so the error has to come from the constructor, and no ledger
        // object exists afterwards.
        TSQLiteSweepLedger nowhere(missing);
        FAIL() << "opened a ledger in a missing folder";
    } catch (const ESweepLedger& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  U("无法打开搜索进度文件 \"%1\": SQLite3 Error 14 - unable to open database file")
                      .arg(QDir::toNativeSeparators(missing)));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the ledger's
    // own write finds the database locked.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is not released until the end of the test, so a long timeout would only delay the
    // expected error.
    ledger.SetBusyTimeout(100);
    try {
        ledger.BeginSweep(Sweep({U("长春市")}, 1));
        FAIL() << "wrote past another connection's lock";
    } catch (const ESweepLedger& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  U("搜索进度文件 \"%1\" 出错: SQLite3 Error 5 - database is locked")
                      .arg(QDir::toNativeSeparators(file)));
    }
    // Closing the connection also rolls back the transaction left open above.
    sqlite3_close(other);
}

} // namespace
