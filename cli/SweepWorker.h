#pragma once

#include "search/PgSweepLedger.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class CliSearchView;
class IHttpGetter;
class TLeaseKeeper;
class TPagePrefetch;

struct TWorkerOptions {
    QString QueueUri;
    qint64 Sweep = 0; // 0: jobs of any open sweep
    bool Sleep = false;
    bool ExitWhenDone = false;
    bool RetryBusy = true;
    int LeaseSeconds = 120;
    int Parallel = 1;                     // jobs held and pages in flight at most
    double MaxRate = 0;                   // requests a second with several in flight; 0: no cap
    std::chrono::seconds IdleTimeout{30}; // of a page request with several in flight
};

// One worker of shared sweeps: claims a job, reads its page as a search run would (busy
// answers waited out, pauses), stores the rows with the done mark, and takes the next.
// With Parallel above 1 (and no pauses) it holds up to that many jobs, their pages in
// flight at the pace the server allows, and handles them in the order they were claimed.
// Finish (Ctrl-C) ends it after the page under way; Abandon (SIGTERM, or a second Ctrl-C)
// drops that page within a second. Either way every other job held is given back.
class TSweepWorker {
public:
    TSweepWorker(TWorkerOptions options, IHttpGetter& http,
                 std::function<QString(const QString&)> getUsername, CliSearchView& view);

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
    };
    void WorkOneAtATime(TPgSweepLedger& ledger, TLeaseKeeper& keeper);
    void WorkInFlight(TPgSweepLedger& ledger, TLeaseKeeper& keeper);
    // The job's sweep, read once per sweep; none when it was deleted since the claim.
    std::optional<TSharedSweep> SweepOf(TPgSweepLedger& ledger, const TSweepJob& job);
    // Claims until `held` has Parallel jobs or none is free; whether it holds any.
    bool Refill(TPgSweepLedger& ledger, TLeaseKeeper& keeper, std::deque<THeldJob>& held);
    // Nothing to work on: the wait for new jobs; false when the worker should end.
    bool NoJobs(TPgSweepLedger& ledger);
    void Work(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep,
              TPagePrefetch* prefetch);
    void ShowProgress(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep);
    void WaitForJobs();

    TWorkerOptions FOptions;
    IHttpGetter& FHttp;
    std::function<QString(const QString&)> FGetUsername;
    CliSearchView& FView;
    QString FName;
    std::atomic<bool> FFinish{false};
    std::atomic<bool> FAbandon{false};
    int FPagesDone = 0;
    int FPagesFailed = 0;
    qint64 FRows = 0;
    qint64 FSkipped = 0;
    QHash<qint64, TSharedSweep> FSweeps;
    bool FWaitingShown = false;
    // The last look at the sweep's totals, for the progress line.
    std::optional<TSweepStatus> FStatus;
    qint64 FStatusSweep = 0;
    std::chrono::steady_clock::time_point FStatusAt;
    qint64 FRowsAtStatus = 0;
};
