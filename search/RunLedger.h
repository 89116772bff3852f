#pragma once

#include "search/PaceController.h"
#include "search/SweepLedger.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class IPageSource;
class IResultStore;
class TResultDatabase;
class TSQLiteSweepLedger;

// An interrupted sweep a run may continue: where it stopped, and the sweep as it began
// (an all-cities sweep may have begun at an earlier city of the list).
struct TInterruptedSweep {
    TUnfinishedSweep Sweep;
    TSweepDefinition Definition;
    int FirstCity = 0; // the city list item it began with
};

// A page under way when the last run ended, completed now: of its rows, how many were
// written again.
struct TCompletedPage {
    int Page = 0;
    int Rows = 0;
    int Written = 0;
};

// The sweep ledger as a search run keeps it: which sweep the run belongs to (a new one, or
// an interrupted one it continues), which pages are done and which were being stored when
// the last run ended, each page's rows noted before they are stored and the page marked done
// after, the sweep finished with its last page, and the paces the sites taught the run.
class TRunLedger {
public:
    // The ledger beside the result database, held for this run; throws ESweepLedger.
    explicit TRunLedger(const QString& resultDatabase, int busyTimeoutMs);
    ~TRunLedger();
    TRunLedger(const TRunLedger&) = delete;
    TRunLedger& operator=(const TRunLedger&) = delete;

    TSQLiteSweepLedger& Ledger() { return *FLedger; }

    // The interrupted sweep of these conditions, if any. A stopped all-cities run leaves the
    // list on the city it stopped in: the sweep that began at an earlier city and stopped in
    // this one is the one to continue. With anyPageCount a sweep of another page count
    // counts too (the latest one); its definition keeps its own count.
    std::optional<TInterruptedSweep> FindInterrupted(const TSweepDefinition& sweep,
                                                     const QStringList& cityNames, int firstCity,
                                                     bool allCities, bool anyPageCount = false);
    // A sweep of this definition ran to its end.
    bool Completed(const TSweepDefinition& sweep);

    // Starts the sweep afresh, or continues the interrupted one. An interrupted sweep the
    // user chose not to continue (declined) is forgotten, so it is not offered again.
    void Begin(const TSweepDefinition& sweep, const std::optional<TUnfinishedSweep>& resumeFrom,
               const std::optional<qint64>& declined = std::nullopt);
    qint64 Sweep() const { return FSweep; }
    bool Done(int cityIndex, int page) const { return FDone.contains({cityIndex, page}); }
    int DoneCount() const { return static_cast<int>(FDone.size()); }
    // Rows of the sweep's pages done by earlier runs.
    qint64 RowsBefore() const { return FRowsBefore; }

    // The city's pages that were being stored when the last run ended: the rows after the
    // page's starting row id that match its noted rows in order got there; the rest are
    // stored now. Rows another run appended later do not match and stay.
    QList<TCompletedPage> CompleteUnderWay(int cityIndex, const QString& table, IResultStore& db,
                                           TResultDatabase& file);
    // Durable before the rows may be stored.
    void BeginPage(const QString& table, const TPageUnderWay& page);
    void EndPage(const QString& table, int cityIndex, int page, int rows);
    // Marks the sweep finished once all its pages are done.
    void FinishWhenDone(int pages);

    // The sites' paces the last runs learned, for the source to start from, and what this
    // run's source learned; a ledger that cannot take it costs nothing but that start.
    void SeedPaces(IPageSource& source);
    void KeepPaces(const IPageSource& source);

private:
    std::unique_ptr<TSQLiteSweepLedger> FLedger;
    qint64 FSweep = 0;
    QSet<TPageKey> FDone;
    QList<TPageUnderWay> FUnderWay;
    qint64 FRowsBefore = 0;
};
