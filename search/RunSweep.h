#pragma once

#include "search/SweepLedger.h"
#include "search/SweepProgress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IJournalModeMemo;
class IPageSource;
class IResultStore;
class ISearchView;
class TResultDatabase;
class TRunLedger;
struct TCompletedPage;
struct TPlannedPage;

// The sweep of a run that writes to a result file, kept in the ledger beside it: found at
// Start (a new one, or the interrupted one the user chooses to continue), then followed page
// by page. Without a ledger (no database writing, or a database server) the run has no
// sweep: no page counts as done before it and none is noted.
class TRunSweep {
public:
    TRunSweep();
    ~TRunSweep();
    TRunSweep(const TRunSweep&) = delete;
    TRunSweep& operator=(const TRunSweep&) = delete;

    // Start, on the owner's thread: the last run's sweep is forgotten; firstCity is the
    // city list item selected, pageCount the switches'.
    void Reset(int firstCity, int pageCount);
    // Holds the ledger beside the sweep's result database for this run and asks through
    // view whether to continue the interrupted sweep of these conditions, if there is one.
    // False when only continuing and that sweep ran to its end. Throws ESweepLedger.
    bool Find(ISearchView& view, TSweepDefinition sweep, const QStringList& cityNames,
              bool allCities, bool continueOnly, bool anyPageCount);
    // After a Start that failed: removes the files it made, only while this run holds the
    // folder's run lock: it makes nothing before, and files that appeared meanwhile may be
    // another run's.
    void LetGoAfterFailedStart();
    // Nothing more is noted: the run ended, or its database did not open.
    void LetGo();
    // The worker starts over cityTotal cities of the run's page count each.
    void Begin(int cityTotal);

    // The ledger's part in the result file's journal mode; none without a ledger.
    IJournalModeMemo* JournalModeMemo() const;
    // How long the ledger waits for a lock another connection holds.
    void SetBusyTimeout(int milliseconds);
    // The paces earlier runs learned, for the source to start from, and what it learned.
    void SeedPaces(IPageSource& source);
    void KeepPaces(const IPageSource& source);
    bool NothingToContinue() const { return FNothingToContinue; }
    const std::optional<TUnfinishedSweep>& ResumedFrom() const { return FResumeFrom; }
    int FirstCity() const { return FFirstCity; }
    // The run's: the switches', or the continued sweep's.
    int PageCount() const { return FPageCount; }
    // The city list item the run starts in: the selected one, or where the continued sweep
    // stopped.
    int StartCity(int selected) const;

    void EnterCity(int city) { FCityIndex = city - FFirstCity; }
    // The city's place in the sweep's city list.
    int CityIndex() const { return FCityIndex; }
    qint64 Id() const; // 0 without a ledger
    bool Done(int cityIndex, int page) const;
    // The pages not done yet, in order: of the first city from the page after
    // startPosition on, of every later one from its first page; url gives a page's address.
    QList<TPlannedPage> PagesToPlan(const QStringList& cities, int startPosition,
                                    const std::function<QString(const QString&, int)>& url) const;
    // The city's pages that were being stored when the last run ended, completed in table.
    QList<TCompletedPage> CompleteUnderWay(const QString& table, IResultStore& db,
                                           TResultDatabase* file);
    // Notes the page's rows before they are stored in table after the file's last row.
    void BeginPage(const QString& table, int page, TResultDatabase* file,
                   const QList<QStringList>& rows);
    void PageDone(const QString& table, int page, int rows);
    // Marks the sweep finished once all its pages are done.
    void FinishWhenDone();
    TSweepProgress Progress(const QString& city, int page, qint64 skipped) const;

private:
    std::unique_ptr<TRunLedger> FLedger; // a database-writing run's, while it lasts
    bool FNothingToContinue = false;
    // Files that were not there before Start (the database's and the ledger's beside it).
    QStringList FMadeAtStart;
    TSweepDefinition FDefinition;
    std::optional<TUnfinishedSweep> FResumeFrom;
    std::optional<qint64> FDeclined; // the interrupted sweep the user chose to start over
    int FPageCount = 1;
    int FFirstCity = 0; // the city list item the sweep began with
    int FCityIndex = 0;
    int FCityTotal = 1;
    int FPageTotal = 1;
    TSweepClock FClock;
    qint64 FRowsNow = 0;
};
