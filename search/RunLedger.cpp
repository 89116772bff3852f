/*
 * Keeps one run's view of its sweep (id, done pages, pages under way) in step with the SQLite
 * ledger. Begin sets that view and must come before the page calls. CompleteUnderWay then finishes
 * pages an earlier run left partly stored, while a new page goes through BeginPage, the storing of
 * its rows and EndPage. FinishWhenDone closes the sweep by the number of done pages.
 */
#include "search/RunLedger.h"

#include "results/SQLiteUnit.h"
#include "search/PageSource.h"
#include "search/SQLiteSweepLedger.h"

TRunLedger::TRunLedger(const QString& resultDatabase, int busyTimeoutMs)
    : FLedger(std::make_unique<TSQLiteSweepLedger>(TSQLiteSweepLedger::FileBeside(resultDatabase),
                                                   busyTimeoutMs)) {
    FLedger->HoldForRun();
}

// Defined here because the unique_ptr needs the complete ledger type to delete it, and the header
// only declares that type.
TRunLedger::~TRunLedger() = default;

std::optional<TInterruptedSweep> TRunLedger::FindInterrupted(const TSweepDefinition& sweep,
                                                             const QStringList& cityNames,
                                                             int firstCity, bool allCities,
                                                             bool anyPageCount) {
    // The sweep that began at `first` and has its first open page in the city at firstCity.
    const auto find = [&](TSweepDefinition d, int first) -> std::optional<TInterruptedSweep> {
        // The first page count with a matching sweep wins, so the order of this list decides
        // between several.
        const QList<int> counts =
            anyPageCount ? FLedger->OpenPageCounts(d) : QList<int>{d.PageCount};
        for (const int pages : counts) {
            d.PageCount = pages;
            const std::optional<TUnfinishedSweep> open = FLedger->FindUnfinished(d);
            // CityIndex counts from the sweep's own first city: a sweep begun at list item 2 with
            // CityIndex 3 stopped at item 5. One that began at firstCity itself matches wherever
            // it stopped.
            if (open && (first == firstCity || first + open->CityIndex == firstCity))
                return TInterruptedSweep{*open, d, first};
        }
        return std::nullopt;
    };
    if (std::optional<TInterruptedSweep> found = find(sweep, firstCity))
        return found;
    TSweepDefinition earlier = sweep;
    // Goes back one city at a time, so the nearest earlier start wins. Each try searches with the
    // list's tail from that city, as the city list is part of the definition.
    for (int first = firstCity - 1; allCities && first >= 0; --first) {
        earlier.Cities = cityNames.mid(first);
        if (std::optional<TInterruptedSweep> found = find(earlier, first))
            return found;
    }
    return std::nullopt;
}

bool TRunLedger::Completed(const TSweepDefinition& sweep) {
    return FLedger->Completed(sweep);
}

void TRunLedger::Begin(const TSweepDefinition& sweep,
                       const std::optional<TUnfinishedSweep>& resumeFrom,
                       const std::optional<qint64>& declined) {
    // Resuming takes precedence: a declined sweep is dropped only when a new one is begun.
    if (declined && !resumeFrom)
        FLedger->DropOpenSweep(*declined);
    FDone.clear();
    FUnderWay.clear();
    FRowsBefore = 0;
    if (!resumeFrom) {
        FSweep = FLedger->BeginSweep(sweep);
        return;
    }
    FSweep = resumeFrom->Id;
    FDone = FLedger->DonePages(FSweep);
    FUnderWay = FLedger->PagesUnderWay(FSweep);
    FRowsBefore = resumeFrom->Rows;
}

QList<TCompletedPage> TRunLedger::CompleteUnderWay(int cityIndex, const QString& table,
                                                   IResultStore& db, TResultDatabase& file) {
    QList<TCompletedPage> completed;
    for (const TPageUnderWay& page : std::as_const(FUnderWay)) {
        if (page.CityIndex != cityIndex || Done(page.CityIndex, page.Page))
            continue;
        const int count = static_cast<int>(page.Rows.size());
        const QList<QStringList> stored = file.RowsAfter(table, page.RowIdBefore, count);
        int there = 0;
        // Counts the leading rows that are already stored and stops at the first difference. With
        // 20 noted rows of which 12 match, only the last 8 are inserted, and the result reports 20
        // rows, 8 written.
        while (there < stored.size() && stored[there] == page.Rows[there])
            ++there;
        db.InsertPage(table, page.Rows.mid(there));
        // Comes after the insert, so if that throws, the page is not marked done.
        FLedger->EndPage(FSweep, table, page.CityIndex, page.Page, count);
        FDone.insert({page.CityIndex, page.Page});
        // The whole page counts as earlier work, including the rows written just now.
        FRowsBefore += count;
        completed << TCompletedPage{page.Page, count, count - there};
    }
    return completed;
}

void TRunLedger::BeginPage(const QString& table, const TPageUnderWay& page) {
    FLedger->BeginPage(FSweep, table, page);
}

void TRunLedger::EndPage(const QString& table, int cityIndex, int page, int rows) {
    FLedger->EndPage(FSweep, table, cityIndex, page, rows);
    FDone.insert({cityIndex, page});
}

void TRunLedger::FinishWhenDone(int pages) {
    // The done set includes pages of earlier runs, so the argument must be the page total of the
    // whole sweep, not of this run.
    if (FDone.size() >= pages)
        FLedger->FinishSweep(FSweep);
}

void TRunLedger::SeedPaces(IPageSource& source) {
    // A ledger error ends the seeding without stopping the run; sites seeded before it keep their
    // pace.
    try {
        for (const auto& [site, pace] : FLedger->SitePaces().asKeyValueRange())
            source.Seed(site, pace);
    } catch (const ESweepLedger&) {
    }
}

void TRunLedger::KeepPaces(const IPageSource& source) {
    try {
        FLedger->KeepSitePaces(source.Learned());
    } catch (const ESweepLedger&) {
    }
}
