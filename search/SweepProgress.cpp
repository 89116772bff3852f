/*
 * Formats a sweep's progress line and estimates its remaining time from the average time per page
 * of this run. A negative estimate means unknown and is shown as "--".
 */
#include "search/SweepProgress.h"

#include <algorithm>

// Hours are not wrapped into days: 3723 gives 1:02:03, 90000 gives 25:00:00.
QString DurationText(int seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SweepProgressText(const TSweepProgress& p) {
    QString text = QStringLiteral("城市 %1/%2 %3 | 第 %4/%5 页 | 记录 %6 | 剩余约 %7")
                       .arg(p.City)
                       .arg(p.CityCount)
                       .arg(p.CityName)
                       .arg(p.Page)
                       .arg(p.PageCount)
                       .arg(p.Rows)
                       .arg(p.SecondsLeft < 0 ? QStringLiteral("--") : DurationText(p.SecondsLeft));
    if (p.Skipped > 0)
        text += QStringLiteral(" | 跳过 %1").arg(p.Skipped);
    return text;
}

void TSweepClock::Start(int totalPages, int doneBefore) {
    FTotal = totalPages;
    FDoneBefore = doneBefore;
    FDoneNow = 0;
    FTimer.start();
}

int TSweepClock::SecondsLeft() const {
    // Clamped at 0, since a negative count of pages left would give a negative time, which reads
    // as unknown.
    return SecondsLeft(FTimer.isValid() ? FTimer.elapsed() : 0, FDoneNow,
                       std::max(0, FTotal - PagesDone()));
}

int TSweepClock::SecondsLeft(qint64 elapsedMs, int doneNow, int pagesLeft) {
    if (doneNow < TSweepClock::PagesForPace)
        return -1;
    const double perPage = static_cast<double>(elapsedMs) / doneNow;
    // Adding 0.5 rounds to the nearest second: 3 pages in 5000 ms with 7 left give 11.67 s, shown
    // as 12.
    return static_cast<int>(perPage * pagesLeft / 1000.0 + 0.5);
}
