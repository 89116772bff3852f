#pragma once

#include "search/PgSweepLedger.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class IHttpGetter;
class IPageSource;
class ISearchView;
class TInFlightPageSource;
class TLeaseKeeper;
class TPgSitePaces;
struct TPageAnswer;

struct TWorkerOptions {
    QString QueueUri;
    qint64 Sweep = 0; // 0: jobs of any open sweep
    bool Sleep = false;
    bool ExitWhenDone = false;
    bool RetryBusy = true;
    int LeaseSeconds = 120;
    int Parallel = 1;                     // jobs held and pages in flight at most
    double MaxRate = 0;                   // requests a second per site; 0: no cap
    std::chrono::seconds IdleTimeout{30}; // of a page request with several in flight
};

// One worker of shared sweeps: claims a job, reads its page as a search run would (busy
// answers waited out, pauses), stores the rows with the done mark, and takes the next.
// With Parallel above 1 (and no pauses) it holds up to that many jobs, their pages in
// flight at each site's pace, and hands each on as soon as it is read: a job that waits
// never holds the others. Finish (Ctrl-C) ends it after the page under way; Abandon
// (SIGTERM, or a second Ctrl-C) drops that page within a second. Either way every other job
// held is given back.
class TSweepWorker {
public:
    TSweepWorker(TWorkerOptions options, IHttpGetter& http,
                 std::function<QString(const QString&)> getUsername, ISearchView& view);
    ~TSweepWorker();

    // Works until stopped, or with ExitWhenDone until every job is done or failed. Throws
    // EResultStore when the queue cannot be reached.
    void Run();
    // Both safe from a signal handler.
    void Finish() {
        if (FFinish.exchange(true))
            FAbandon = true;
    }
    void Abandon() {
        FAbandon = true;
        FFinish = true;
    }

    int PagesDone() const { return FPagesDone; }
    int PagesFailed() const { return FPagesFailed; }
    qint64 Rows() const { return FRows; }
    qint64 Skipped() const { return FSkipped; }
    // host:pid:random, unique among the workers of one queue.
    const QString& Name() const { return FName; }

private:
    struct THeldJob {
        TSweepJob Job;
        QString Url;
        QString Site; // see SiteOf
    };
    void Work(TPgSweepLedger& ledger, TLeaseKeeper& keeper, IPageSource& source);
    // The job's sweep, read once per sweep; none when it was deleted since the claim.
    std::optional<TSharedSweep> SweepOf(TPgSweepLedger& ledger, const TSweepJob& job);
    // Claims until Parallel jobs are held or none is free; whether any is held.
    bool Refill(TPgSweepLedger& ledger, TLeaseKeeper& keeper, int most);
    // Nothing to work on: the wait for new jobs; false when the worker should end.
    bool NoJobs(TPgSweepLedger& ledger);
    void Handle(TPgSweepLedger& ledger, const TSweepJob& job, const TPageAnswer& answer);
    void ShowProgress(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep);
    void WaitForJobs();
    // Tells the fleet what this worker's paces did and takes its share back; at most twice a
    // second unless `now`.
    void SyncPaces(bool now = false);

    TWorkerOptions FOptions;
    IHttpGetter& FHttp;
    std::function<QString(const QString&)> FGetUsername;
    ISearchView& FView;
    QString FName;
    std::atomic<bool> FFinish{false};
    std::atomic<bool> FAbandon{false};
    int FPagesDone = 0;
    int FPagesFailed = 0;
    qint64 FRows = 0;
    qint64 FSkipped = 0;
    QHash<qint64, TSharedSweep> FSweeps;
    QList<THeldJob> FHeld; // in claim order
    bool FWaitingShown = false;
    // The last look at the sweep's totals, for the progress line.
    std::optional<TSweepStatus> FStatus;
    qint64 FStatusSweep = 0;
    std::chrono::steady_clock::time_point FStatusAt;
    qint64 FRowsAtStatus = 0;
    std::unique_ptr<TPgSitePaces> FSites;
    TInFlightPageSource* FInFlight = nullptr;
    std::chrono::steady_clock::time_point FSyncedAt;
    QHash<QString, int> FCutsTold;
    QHash<QString, qint64> FEpochs; // the fleet's cuts of each site, as last synced
    QSet<QString> FSitesToTell;     // read since the last sync: the sites it reports
    QHash<QString, std::chrono::steady_clock::time_point> FHoldsTold;
    bool FNewSite = false; // a job of a site not read before was claimed since the last sync
};
