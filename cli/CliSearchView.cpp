#include "cli/CliSearchView.h"

#include "search/SweepProgress.h"

CliSearchView::CliSearchView(std::ostream& out, std::ostream& err, bool liveLine)
    : FOut(out), FErr(err), FLiveLine(liveLine) {}

TSearchConditions CliSearchView::Conditions() {
    std::lock_guard lock(FLock);
    TSearchConditions c = FixedConditions;
    c.City = CurrentCity >= 0 && CurrentCity < Cities.size() ? Cities[CurrentCity] : QString();
    return c;
}

TRunSwitches CliSearchView::Switches() {
    std::lock_guard lock(FLock);
    return FixedSwitches;
}

// The window's all-cities run pauses between pages; so does the command line's one page at a
// time. With pages in flight it pauses only when --sleep asks for it.
void CliSearchView::CheckSleep() {
    std::lock_guard lock(FLock);
    if (FixedSwitches.Parallel <= 1)
        FixedSwitches.Sleep = true;
}

bool CliSearchView::WriteToDatabase() {
    std::lock_guard lock(FLock);
    return WriteDb;
}

QString CliSearchView::DatabasePath() {
    std::lock_guard lock(FLock);
    return DbPath;
}

int CliSearchView::CityCount() {
    std::lock_guard lock(FLock);
    return static_cast<int>(Cities.size());
}

QStringList CliSearchView::CityNames() {
    std::lock_guard lock(FLock);
    return Cities;
}

int CliSearchView::SelectedCity() {
    std::lock_guard lock(FLock);
    return CurrentCity;
}

void CliSearchView::SelectCity(int index) {
    std::lock_guard lock(FLock);
    CurrentCity = index;
}

void CliSearchView::SetStatusText(const QString& text) {
    std::lock_guard lock(FLock);
    const QString before = FStatus;
    FStatus = text;
    FProgressBeforePage = true;
    if (FLiveLine) {
        Redraw();
        return;
    }
    // A wait for the database is told once, with its length: a count that goes up is the
    // next wait.
    static const QString database = QStringLiteral("数据库连接中断, ");
    if (text.startsWith(database)) {
        const auto seconds = [](const QString& status) {
            return status.startsWith(database)
                       ? status.mid(database.size()).section(QLatin1Char(' '), 0, 0).toInt()
                       : 0;
        };
        if (seconds(text) > seconds(before))
            FOut << text.toStdString() << std::endl;
        return;
    }
    // Without a live line, a wait before a retry is told once, with its full length.
    static const QString waiting = QStringLiteral("服务器繁忙, 等待 ");
    if (!text.startsWith(waiting)) {
        FWaitShown.clear();
        return;
    }
    const QString retry = text.mid(text.indexOf(QStringLiteral("秒后重试")));
    if (retry == FWaitShown)
        return;
    FWaitShown = retry;
    FOut << text.toStdString() << std::endl;
}

void CliSearchView::SetStatusItem(int item, const QString& text) {
    std::lock_guard lock(FLock);
    if (item == 5) {
        FRecords = text;
        return;
    }
    if (item != 3)
        return;
    FPage = text;
    if (text == QStringLiteral("0"))
        return; // the end of the run resets it
    ++FPagesRead;
    if (FLiveLine) {
        Redraw();
        return;
    }
    if (FProgress.City > 0) {
        // Progress sent before the page's status texts was taken before the page was read
        // (a search run's): the progress sent after its rows says how many there are. Sent
        // after them (a worker's), it already does.
        if (FProgressBeforePage)
            FLineDue = true;
        else
            PrintPageLine(FProgress);
        return;
    }
    const QString city =
        CurrentCity >= 0 && CurrentCity < Cities.size() ? Cities[CurrentCity] : QString();
    QString line = QStringLiteral("页 %1/%2").arg(text).arg(std::max(1, FixedSwitches.PageCount));
    if (FixedConditions.SearchMode == 0 || FixedSwitches.AllCity)
        line = QStringLiteral("%1/%2 %3 ").arg(CurrentCity + 1).arg(Cities.size()).arg(city) + line;
    FOut << WithPace(line).toStdString() << std::endl;
}

void CliSearchView::SetProgress(const TSweepProgress& progress) {
    std::lock_guard lock(FLock);
    if (FLineDue) {
        // The page's own progress, after its rows; another page's (or the run's end) when
        // the page listed nobody and so left the rows as they were.
        const bool samePage = progress.City == FProgress.City && progress.Page == FProgress.Page;
        PrintPageLine(samePage ? progress : FProgress);
    }
    FProgress = progress;
    FProgressBeforePage = false;
}

void CliSearchView::SetPace(const QString& pace) {
    std::lock_guard lock(FLock);
    FPace = pace;
}

QString CliSearchView::WithPace(const QString& line) const {
    return FPace.isEmpty() ? line : line + QStringLiteral(" | ") + FPace;
}

void CliSearchView::PrintPageLine(const TSweepProgress& progress) {
    FLineDue = false;
    FOut << WithPace(SweepProgressText(progress)).toStdString() << std::endl;
}

void CliSearchView::Redraw() {
    const QString city =
        CurrentCity >= 0 && CurrentCity < Cities.size() ? Cities[CurrentCity] : QString();
    QString line;
    if (FProgress.City > 0) {
        line = WithPace(SweepProgressText(FProgress)) + QStringLiteral(" | ") + FStatus;
        FOut << "\r\x1b[2K" << line.toStdString() << std::flush;
        FLineOpen = true;
        return;
    }
    if (FixedSwitches.AllCity)
        line +=
            QStringLiteral("城市 %1/%2 %3 | ").arg(CurrentCity + 1).arg(Cities.size()).arg(city);
    line += WithPace(QStringLiteral("页 %1/%2 | 记录 %3")
                         .arg(FPage)
                         .arg(std::max(1, FixedSwitches.PageCount))
                         .arg(FRecords)) +
            QStringLiteral(" | ") + FStatus;
    FOut << "\r\x1b[2K" << line.toStdString() << std::flush;
    FLineOpen = true;
}

void CliSearchView::FinishProgress() {
    std::lock_guard lock(FLock);
    if (FLineDue)
        PrintPageLine(FProgress);
    if (FLineOpen)
        FOut << '\n';
    FLineOpen = false;
}

void CliSearchView::AddResultRow(const TUserRecord& record) {
    std::lock_guard lock(FLock);
    FRows.append(record);
}

int CliSearchView::ResultRowCount() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FRows.size());
}

void CliSearchView::PageFailed(const QString& city, int page, const QString& reason) {
    std::lock_guard lock(FLock);
    if (FLineDue)
        PrintPageLine(FProgress);
    // Below the live line as it stood, which the next page draws again.
    if (FLineOpen)
        FOut << '\n' << std::flush;
    FLineOpen = false;
    QString where = QStringLiteral("第 %1 页").arg(page);
    if (!city.isEmpty())
        where = city + QLatin1Char(' ') + where;
    FErr << (where + QStringLiteral(" 读取失败: ") + reason).toStdString() << std::endl;
}

void CliSearchView::ShowWarning(const QString& text) {
    std::lock_guard lock(FLock);
    FRefused = true;
    FErr << text.toStdString() << std::endl;
}

void CliSearchView::ShowError(const QString& text) {
    std::lock_guard lock(FLock);
    FRefused = true;
    FErr << text.toStdString() << std::endl;
}

QList<TUserRecord> CliSearchView::Rows() const {
    std::lock_guard lock(FLock);
    return FRows;
}

int CliSearchView::PagesRead() const {
    std::lock_guard lock(FLock);
    return FPagesRead;
}

QString CliSearchView::RecordCount() const {
    std::lock_guard lock(FLock);
    return FRecords;
}

bool CliSearchView::Refused() const {
    std::lock_guard lock(FLock);
    return FRefused;
}

bool CliSearchView::AskQuestion(const QString& text) {
    std::lock_guard lock(FLock);
    // The question names the interrupted sweep's city and page: say what is done about it.
    FOut << text.toStdString()
         << (Answer ? " 是 (--resume): 从中断处继续." : " 否: 重新开始 (继续请加 --resume).")
         << std::endl;
    return Answer;
}
