#pragma once

#include "search/SearchView.h"

#include <QElapsedTimer>
#include <QString>

// "城市 2/21 广州 | 第 3/10 页 | 记录 150 | 剩余约 1:02:03", with " | 跳过 N" once members
// were left out as known.
QString SweepProgressText(const TSweepProgress& progress);
// "h:mm:ss"
QString DurationText(int seconds);

// Estimates the time a sweep has left from the pace of this run so far: pauses, waits and
// retries are in the pace, pages done by an earlier run are not.
class TSweepClock {
public:
    // totalPages: every page of the sweep; doneBefore: those done before this run.
    void Start(int totalPages, int doneBefore);
    void PageDone() { ++FDoneNow; }
    int PagesDone() const { return FDoneBefore + FDoneNow; }
    // Pages this run must have done before their pace says anything: the first pages of
    // a sweep come before any pause or busy wait and would promise far too little.
    static constexpr int PagesForPace = 3;
    // -1 until PagesForPace pages have been done in this run.
    int SecondsLeft() const;
    static int SecondsLeft(qint64 elapsedMs, int doneNow, int pagesLeft);

private:
    QElapsedTimer FTimer;
    int FTotal = 0;
    int FDoneBefore = 0;
    int FDoneNow = 0;
};
