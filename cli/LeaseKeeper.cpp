/*
 * Renews the lease in the background of whatever the worker does. Keep and Drop change the shared
 * job under FLock, and Loop, on the thread that lives as long as the object, acts on it: it sleeps
 * while no job is set and otherwise times one interval per renewal. The ledger is made at the
 * first renewal and used by that thread alone.
 */
#include "cli/LeaseKeeper.h"

#include "results/ResultStore.h"

#include <algorithm>
#include <memory>

// FThread is the last field of the class, so the lock, the condition and the job exist before Loop
// first touches them.
TLeaseKeeper::TLeaseKeeper(QString queueUri, int leaseSeconds)
    : FUri(std::move(queueUri)), FLeaseSeconds(leaseSeconds), FThread([this] { Loop(); }) {}

TLeaseKeeper::~TLeaseKeeper() {
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TLeaseKeeper::Keep(const TSweepJob& job, const QString& worker) {
    {
        std::lock_guard lock(FLock);
        FJob = job;
        FWorker = worker;
    }
    FWake.notify_all();
}

void TLeaseKeeper::Drop() {
    std::lock_guard lock(FLock);
    FJob.reset();
}

void TLeaseKeeper::Loop() {
    // A lease of 60 s is renewed every 20 s and one of 1 s after 333 ms; the floor of 300 ms keeps
    // a lease of zero from making a busy loop.
    const auto interval = std::chrono::milliseconds(std::max(300, FLeaseSeconds * 1000 / 3));
    std::unique_ptr<TPgSweepLedger> ledger;
    std::unique_lock lock(FLock);
    while (!FQuit) {
        if (!FJob) {
            FWake.wait(lock, [this] { return FQuit || FJob.has_value(); });
            continue;
        }
        // The claim set the lease just now: the first renewal is due an interval later.
        const qint64 held = FJob->Id;
        // True means quitting, a dropped job or another job: nothing is renewed and the timing
        // starts over. False means the interval passed with the same job still held.
        if (FWake.wait_for(lock, interval, [&] { return FQuit || !FJob || FJob->Id != held; }))
            continue;
        // Copied under the lock, so that the renewal runs without it and a slow server does not
        // block Keep or Drop.
        const TSweepJob job = *FJob;
        const QString worker = FWorker;
        lock.unlock();
        try {
            if (!ledger)
                ledger = std::make_unique<TPgSweepLedger>(FUri);
            ledger->Renew(job, worker, FLeaseSeconds);
        } catch (const EResultStore&) {
            ledger.reset(); // connected again at the next turn
        }
        lock.lock();
    }
}
