/*
 * Checks the progress line shown during a sweep and the clock that estimates the time left. The
 * estimate is tested twice: the static SecondsLeft takes its numbers as arguments and is compared
 * exactly, while a live clock runs on real time and is checked only for "unknown" or "known". A
 * clock is used by calling Start with the total and the pages already done, then PageDone after
 * each page.
 */
#include "search/SweepProgress.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// A secondsLeft of -1 stands for unknown and is shown as "--"; 0 is a real estimate and is shown
// as 0:00:00.
TSweepProgress Progress(int city, int cities, const char* name, int page, int pages, qint64 rows,
                        qint64 skipped, int secondsLeft) {
    TSweepProgress p;
    p.City = city;
    p.CityCount = cities;
    p.CityName = U(name);
    p.Page = page;
    p.PageCount = pages;
    p.Rows = rows;
    p.Skipped = skipped;
    p.SecondsLeft = secondsLeft;
    return p;
}

TEST(SweepProgressText, ShowsPositionRowsTimeLeftAndSkippedMembers) {
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, shown as 1:02:03. Hours are not padded and
    // do not turn into days, so 360000 seconds give 100:00:00. The skipped part appears only when
    // the count is not zero.
    const struct {
        TSweepProgress progress;
        const char* expected;
    } cases[] = {
        {Progress(2, 21, "广州", 3, 10, 150, 0, 3723),
         "城市 2/21 广州 | 第 3/10 页 | 记录 150 | 剩余约 1:02:03"},
        {Progress(1, 3, "东城区", 1, 5, 0, 0, -1),
         "城市 1/3 东城区 | 第 1/5 页 | 记录 0 | 剩余约 --"},
        {Progress(1, 1, "西城区", 5, 5, 245, 0, 0),
         "城市 1/1 西城区 | 第 5/5 页 | 记录 245 | 剩余约 0:00:00"},
        {Progress(4, 9, "a", 2, 2, 98, 0, 59), "城市 4/9 a | 第 2/2 页 | 记录 98 | 剩余约 0:00:59"},
        {Progress(4, 9, "a", 2, 2, 98, 0, 3599),
         "城市 4/9 a | 第 2/2 页 | 记录 98 | 剩余约 0:59:59"},
        {Progress(20, 21, "a", 40, 40, 1234567, 0, 100 * 3600),
         "城市 20/21 a | 第 40/40 页 | 记录 1234567 | 剩余约 100:00:00"},
        {Progress(2, 21, "广州", 3, 10, 150, 7, 61),
         "城市 2/21 广州 | 第 3/10 页 | 记录 150 | 剩余约 0:01:01 | 跳过 7"},
        {Progress(2, 21, "广州", 3, 10, 150, 1, -1),
         "城市 2/21 广州 | 第 3/10 页 | 记录 150 | 剩余约 -- | 跳过 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SweepProgressText(c.progress), U(c.expected));
}

TEST(SweepClock, EstimatesTheTimeLeftFromThePaceSoFar) {
    // The estimate is elapsed time / pages done * pages left, rounded to seconds: 4500 ms for 3
    // pages is 1500 ms a page and gives 2, 4497 ms gives 1499 and so 1. Fewer than three pages
    // give -1. In the last row elapsed time times pages left is 10800000000, which needs 64 bits.
    const struct {
        qint64 elapsedMs;
        int doneNow;
        int pagesLeft;
        int expected;
    } cases[] = {
        {5000, 0, 10, -1},            // no page done in this run yet
        {0, 0, 0, -1},                //
        {1000, 1, 17, -1},            // one page is no basis: the first come before any pause
        {10000, 2, 3, -1},            //
        {15000, 3, 3, 15},            // 5 s a page
        {10000, 4, 0, 0},             // nothing left
        {4500, 3, 1, 2},              // halves round up
        {4497, 3, 1, 1},              //
        {1200, 3, 1, 0},              // under half a second
        {0, 3, 100, 0},               // no time passed
        {10800000, 3, 1000, 3600000}, // an hour a page, a thousand pages
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSweepClock::SecondsLeft(c.elapsedMs, c.doneNow, c.pagesLeft), c.expected)
            << c.elapsedMs << " ms, " << c.doneNow << " done, " << c.pagesLeft << " left";
}

TEST(SweepClock, CountsPagesOfEarlierRunsAsDoneButNotInThePace) {
    TSweepClock clock;
    clock.Start(10, 4);
    EXPECT_EQ(clock.PagesDone(), 4);
    EXPECT_EQ(clock.SecondsLeft(), -1); // earlier runs' pages give no pace
    // Stops one page short of PagesForPace, so the PageDone after the loop is the one that makes
    // an estimate possible.
    for (int page = 1; page < TSweepClock::PagesForPace; ++page) {
        clock.PageDone();
        EXPECT_EQ(clock.SecondsLeft(), -1) << page << " pages";
    }
    clock.PageDone();
    EXPECT_EQ(clock.PagesDone(), 4 + TSweepClock::PagesForPace);
    // The pages took next to no real time, so only the sign is certain.
    EXPECT_GE(clock.SecondsLeft(), 0);

    // A fresh start forgets the last run's pages.
    clock.Start(3, 0);
    EXPECT_EQ(clock.PagesDone(), 0);
    EXPECT_EQ(clock.SecondsLeft(), -1);
}

} // namespace
