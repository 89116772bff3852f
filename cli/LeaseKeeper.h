#pragma once

#include "search/PgSweepLedger.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Renews the lease of the job a worker holds, from a thread and a connection of its own,
// a third of the lease after the last renewal: a page may take minutes (busy waits, a slow
// server), and the lease must outlast them while the worker lives, but not by much after
// it died. A renewal that fails is tried again at the next turn.
class TLeaseKeeper {
public:
    TLeaseKeeper(QString queueUri, int leaseSeconds);
    ~TLeaseKeeper();
    TLeaseKeeper(const TLeaseKeeper&) = delete;
    TLeaseKeeper& operator=(const TLeaseKeeper&) = delete;

    // Keeps the job's lease until Drop.
    void Keep(const TSweepJob& job, const QString& worker);
    void Drop();

private:
    void Loop();

    const QString FUri;
    const int FLeaseSeconds;
    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<TSweepJob> FJob;
    QString FWorker;
    bool FQuit = false;
    std::thread FThread;
};
