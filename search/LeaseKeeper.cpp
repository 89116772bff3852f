#include "search/LeaseKeeper.h"

#include "results/ResultStore.h"

#include <algorithm>
#include <memory>

TLeaseKeeper::TLeaseKeeper(QString queueUri, int leaseSeconds, QString worker)
    : FUri(std::move(queueUri)), FLeaseSeconds(leaseSeconds), FWorker(std::move(worker)),
      FThread([this] { Loop(); }) {}

TLeaseKeeper::~TLeaseKeeper() {
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TLeaseKeeper::Keep(const TSweepJob& job) {
    {
        std::lock_guard lock(FLock);
        FJobs.insert(job.Id, job);
    }
    FWake.notify_all();
}

void TLeaseKeeper::Drop(const TSweepJob& job) {
    std::lock_guard lock(FLock);
    FJobs.remove(job.Id);
}

void TLeaseKeeper::Loop() {
    const auto interval = std::chrono::milliseconds(std::max(300, FLeaseSeconds * 1000 / 3));
    std::unique_ptr<TPgSweepLedger> ledger;
    std::unique_lock lock(FLock);
    while (!FQuit) {
        if (FJobs.isEmpty()) {
            FWake.wait(lock, [this] { return FQuit || !FJobs.isEmpty(); });
            continue;
        }
        // Every held job's claim set its lease at most an interval before the next turn:
        // the turn comes an interval after the first job came in or the last turn.
        if (FWake.wait_for(lock, interval, [this] { return FQuit || FJobs.isEmpty(); }))
            continue;
        const QList<TSweepJob> jobs = FJobs.values();
        lock.unlock();
        try {
            if (!ledger)
                ledger = std::make_unique<TPgSweepLedger>(FUri);
            for (const TSweepJob& job : jobs)
                ledger->Renew(job, FWorker, FLeaseSeconds);
        } catch (const EResultStore&) {
            ledger.reset(); // connected again at the next turn
        }
        lock.lock();
    }
}
