#pragma once

#include "search/PgSweepLedger.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>

class CliSearchView;
class IHttpGetter;

struct TWorkerOptions {
    QString QueueUri;
    qint64 Sweep = 0; // 0: jobs of any open sweep
    bool Sleep = false;
    bool ExitWhenDone = false;
    bool RetryBusy = true;
    int LeaseSeconds = 120;
};

// One worker of shared sweeps: claims a job, reads its page as a search run would (busy
// answers waited out, pauses), stores the rows with the done mark, and takes the next.
// Finish (Ctrl-C) ends it after the page under way; Abandon (SIGTERM, or a second Ctrl-C)
// drops that page within a second and gives its job back.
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
    void Work(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep);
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
};
