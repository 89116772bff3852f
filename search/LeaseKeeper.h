#pragma once

#include "search/PgSweepLedger.h"

#include <QHash>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Renews the leases of the jobs a worker holds, from a thread and a connection of its own,
// a third of the lease after the last renewal: a page may take minutes (busy waits, a slow
// server), and the lease must outlast them while the worker lives, but not by much after
// it died. A worker with pages in flight holds several jobs; one turn renews them all. A
// renewal that fails is tried again at the next turn.
class TLeaseKeeper {
public:
    TLeaseKeeper(QString queueUri, int leaseSeconds, QString worker);
    ~TLeaseKeeper();
    TLeaseKeeper(const TLeaseKeeper&) = delete;
    TLeaseKeeper& operator=(const TLeaseKeeper&) = delete;

    // Keeps the job's lease until Drop.
    void Keep(const TSweepJob& job);
    void Drop(const TSweepJob& job);

private:
    void Loop();

    const QString FUri;
    const int FLeaseSeconds;
    const QString FWorker;
    std::mutex FLock;
    std::condition_variable FWake;
    QHash<qint64, TSweepJob> FJobs; // by id
    bool FQuit = false;
    std::thread FThread;
};
