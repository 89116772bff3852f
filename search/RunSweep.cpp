#include "search/RunSweep.h"

#include "results/SQLiteUnit.h"
#include "search/PageSource.h"
#include "search/RunDatabase.h"
#include "search/RunLedger.h"
#include "search/SQLiteSweepLedger.h"
#include "search/SearchView.h"

#include <QFile>

#include <algorithm>

namespace {

// The question asked when the conditions match an interrupted sweep of sweepPages pages
// while the run is set to askedPages.
QString ResumeQuestion(const TUnfinishedSweep& sweep, int sweepPages, int askedPages) {
    // "No" starts the search as it is set now, which may be another page count.
    const QString afresh = askedPages == sweepPages
                               ? QStringLiteral("从第 1 页重新开始")
                               : QStringLiteral("按搜索页数 %1 从第 1 页重新开始").arg(askedPages);
    return QStringLiteral("上次的搜索在 %1 共 %2 页, 第 %3 页中断, 是否从中断处继续? 选 \"否\" "
                          "则%4: 上次已写入的 %5 行留在数据库中, 已读过的页会再写入一次.")
        .arg(sweep.City)
        .arg(sweepPages)
        .arg(sweep.Page)
        .arg(afresh)
        .arg(sweep.Rows);
}

} // namespace

TRunSweep::TRunSweep() = default;

TRunSweep::~TRunSweep() = default;

void TRunSweep::Reset(int firstCity, int pageCount) {
    FLedger.reset();
    FResumeFrom.reset();
    FDeclined.reset();
    FNothingToContinue = false;
    FMadeAtStart.clear();
    FFirstCity = firstCity;
    FPageCount = pageCount;
}

bool TRunSweep::Find(ISearchView& view, TSweepDefinition sweep, const QStringList& cityNames,
                     bool allCities, bool continueOnly, bool anyPageCount) {
    FMadeAtStart << FilesNotThere(sweep.ResultDatabase);
    // On the window's thread until the worker starts: a ledger another program holds
    // locked is reported at once rather than waited for.
    FLedger =
        std::make_unique<TRunLedger>(sweep.ResultDatabase, TResultDatabase::ShortBusyTimeoutMs);
    const std::optional<TInterruptedSweep> open =
        FLedger->FindInterrupted(sweep, cityNames, FFirstCity, allCities, anyPageCount);
    if (!open && continueOnly && FLedger->Completed(sweep)) {
        FNothingToContinue = true;
        FLedger.reset();
        return false;
    }
    if (open) {
        const int sweepPages = open->Definition.PageCount;
        if (view.AskQuestion(ResumeQuestion(open->Sweep, sweepPages, sweep.PageCount))) {
            FResumeFrom = open->Sweep;
            sweep = open->Definition;
            FFirstCity = open->FirstCity;
            // The sweep goes on to its own last page, whatever the page count shows.
            if (sweepPages != FPageCount)
                view.SetPageCount(sweepPages);
            FPageCount = sweepPages;
        } else {
            FDeclined = open->Sweep.Id;
        }
    }
    FDefinition = sweep;
    return true;
}

void TRunSweep::LetGoAfterFailedStart() {
    if (FLedger)
        for (const QString& file : std::as_const(FMadeAtStart))
            QFile::remove(file);
    FLedger.reset();
    FMadeAtStart.clear();
}

void TRunSweep::LetGo() {
    FLedger.reset();
}

void TRunSweep::Begin(int cityTotal) {
    FRowsNow = 0;
    FCityIndex = 0;
    FCityTotal = cityTotal;
    FPageTotal = std::max(1, FPageCount);
    if (FLedger)
        FLedger->Begin(FDefinition, FResumeFrom, FDeclined);
    FClock.Start(FCityTotal * FPageTotal, FLedger ? FLedger->DoneCount() : 0);
}

IJournalModeMemo* TRunSweep::JournalModeMemo() const {
    return FLedger ? &FLedger->Ledger() : nullptr;
}

void TRunSweep::SetBusyTimeout(int milliseconds) {
    if (FLedger)
        FLedger->Ledger().SetBusyTimeout(milliseconds);
}

void TRunSweep::SeedPaces(IPageSource& source) {
    if (FLedger)
        FLedger->SeedPaces(source);
}

void TRunSweep::KeepPaces(const IPageSource& source) {
    if (FLedger)
        FLedger->KeepPaces(source);
}

int TRunSweep::StartCity(int selected) const {
    return FResumeFrom && FLedger ? FFirstCity + FResumeFrom->CityIndex : selected;
}

qint64 TRunSweep::Id() const {
    return FLedger ? FLedger->Sweep() : 0;
}

bool TRunSweep::Done(int cityIndex, int page) const {
    return FLedger && FLedger->Done(cityIndex, page);
}

QList<TPlannedPage>
TRunSweep::PagesToPlan(const QStringList& cities, int startPosition,
                       const std::function<QString(const QString&, int)>& url) const {
    QList<TPlannedPage> pages;
    for (int i = 0; i < cities.size(); ++i) {
        const int cityIndex = FCityIndex + i;
        for (int page = i == 0 ? startPosition + 1 : 1; page <= FPageCount; ++page)
            if (!Done(cityIndex, page))
                pages << TPlannedPage{{Id(), cityIndex, page}, url(cities[i], page)};
    }
    return pages;
}

QList<TCompletedPage> TRunSweep::CompleteUnderWay(const QString& table, IResultStore& db,
                                                  TResultDatabase* file) {
    if (!FLedger)
        return {};
    return FLedger->CompleteUnderWay(FCityIndex, table, db, *file);
}

void TRunSweep::BeginPage(const QString& table, int page, TResultDatabase* file,
                          const QList<QStringList>& rows) {
    if (FLedger)
        FLedger->BeginPage(table, TPageUnderWay{FCityIndex, page, file->MaxRowId(table), rows});
}

void TRunSweep::PageDone(const QString& table, int page, int rows) {
    FRowsNow += rows;
    FClock.PageDone();
    if (FLedger)
        FLedger->EndPage(table, FCityIndex, page, rows);
}

void TRunSweep::FinishWhenDone() {
    if (FLedger)
        FLedger->FinishWhenDone(FCityTotal * FPageTotal);
}

TSweepProgress TRunSweep::Progress(const QString& city, int page, qint64 skipped) const {
    TSweepProgress p;
    p.City = FCityIndex + 1;
    p.CityCount = FCityTotal;
    p.CityName = city;
    p.Page = page;
    p.PageCount = FPageTotal;
    p.Rows = (FLedger ? FLedger->RowsBefore() : 0) + FRowsNow;
    p.Skipped = skipped;
    p.SecondsLeft = FClock.SecondsLeft();
    return p;
}
