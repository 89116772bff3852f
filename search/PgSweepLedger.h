#pragma once

#include "search/SweepLedger.h"

#include <memory>
#include <optional>

class TPgConnection;
class TPgResultStore;
struct TPgRecovery;

// What a ledger's connection may do: make its tables and work the queue, or only read.
enum class TLedgerAccess { Write, Read };

// One job of a shared sweep: one page of one city.
struct TSweepJob {
    qint64 Id = 0;
    qint64 Sweep = 0;
    int CityIndex = 0;
    QString City;
    int Page = 0;
};

// A sweep as it was planned.
struct TSharedSweep {
    qint64 Id = 0;
    TSweepDefinition Definition;
    bool SkipKnown = false;
};

// How many jobs are in which state, and the rows the done ones stored.
struct TJobCounts {
    int Done = 0;
    int Failed = 0;
    int Waiting = 0;
    int Claimed = 0; // being read by a worker now
    qint64 Rows = 0;
    int Open() const { return Waiting + Claimed; }
    int Total() const { return Done + Failed + Waiting + Claimed; }
};

struct TCityJobs {
    QString City;
    TJobCounts Jobs;
};

struct TSweepStatus {
    qint64 Id = 0;
    QString Province;
    int PageCount = 0;
    int CityCount = 0;
    TJobCounts Jobs;
    QList<TCityJobs> Cities; // only when asked for
    // Jobs ended in the last ten minutes per minute of that time; 0 when none ended.
    double PagesPerMinute = 0;
    int SecondsLeft = -1; // -1: no pace yet
};

// What storing a page did.
struct TStoredPage {
    int Rows = 0;
    int Skipped = 0; // members the city's table already held (a sweep planned to skip them)
};

// The sweep ledger of several machines, in a PostgreSQL database beside the city tables
// (quillon_sweeps, quillon_jobs, and their counters: see PgLedgerSchema.h). Every job is
// one page of one city; a worker claims the next job under a lease with FOR UPDATE SKIP
// LOCKED, keeps the lease while it works, and stores the page's rows with the job's done
// mark in one transaction, so a worker that dies leaves the whole page or nothing, and its
// job is claimed again when the lease runs out. All times are the server's, so the
// machines' clocks do not matter.
class TPgSweepLedger final : public ISweepLedger {
public:
    // Connects and makes the ledger's tables when missing; throws EResultStore. To read,
    // it makes and changes nothing, and a queue without the tables holds no sweep.
    explicit TPgSweepLedger(const QString& uri, TLedgerAccess access = TLedgerAccess::Write);
    ~TPgSweepLedger() override;
    TPgSweepLedger(const TPgSweepLedger&) = delete;
    TPgSweepLedger& operator=(const TPgSweepLedger&) = delete;

    // The queue's calls wait out a server that went away and are then made again, each
    // page stored once (see TPgConnection::RideOutOutages).
    void RideOutOutages(TPgRecovery recovery);

    std::optional<TUnfinishedSweep> FindUnfinished(const TSweepDefinition& sweep) override;
    qint64 BeginSweep(const TSweepDefinition& sweep) override;
    QSet<TPageKey> DonePages(qint64 sweep) override;
    QList<TPageUnderWay> PagesUnderWay(qint64 sweep) override;
    void BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) override;
    void EndPage(qint64 sweep, const QString& city, int cityIndex, int page, int rows) override;
    void FinishSweep(qint64 sweep) override;

    // A shared sweep: the sweep, one waiting job per city and page, and each city's table
    // (with an index on the account name when known members are skipped). Returns its id.
    qint64 Plan(const TSweepDefinition& sweep, bool skipKnown);
    std::optional<TSharedSweep> FindSweep(qint64 id);
    // Claims the next job of the sweep, of any open sweep (in planning order) with 0, for
    // leaseSeconds, other than the jobs (by id) the worker holds: in the sweep, a job whose
    // lease ran out first (the longest out), else the first waiting job by city and page;
    // none when no job is free now. Asked again after a lost connection, a job the worker holds
    // already but is not among those is given back to it first.
    std::optional<TSweepJob> Claim(const QString& worker, qint64 sweep, int leaseSeconds,
                                   const QList<qint64>& held = {});
    // Lengthens the lease; false when the job is no longer the worker's.
    bool Renew(const TSweepJob& job, const QString& worker, int leaseSeconds);
    // The page's rows into the city's table and the job marked done, in one transaction;
    // none (and nothing stored) when the job is no longer the worker's.
    std::optional<TStoredPage> StorePage(const TSweepJob& job, const QString& worker,
                                         const QList<QStringList>& rows, bool skipKnown);
    // Counts a failed attempt: the job goes back to the queue, and after the third failure
    // it is marked failed with the error text. True when it was marked failed.
    bool FailPage(const TSweepJob& job, const QString& worker, const QString& error);
    // Gives the job back unread, to be claimed at once.
    void Release(const TSweepJob& job, const QString& worker);
    // Whether a job of the sweep (of any sweep with 0) is still waiting or claimed.
    bool HasOpenJobs(qint64 sweep);
    // Every sweep (or the one) in planning order; per city only with perCity. The time left
    // is never less than the lease of a job claimed longer than LongClaimSeconds ago.
    QList<TSweepStatus> Status(qint64 sweep, bool perCity);
    static constexpr int LongClaimSeconds = 10;
    // The error texts of failed jobs: "city 第 N 页: text".
    QStringList Failures(qint64 sweep);

private:
    qint64 InsertSweep(const TSweepDefinition& sweep, bool skipKnown);
    void MarkFinishedWhenDone(qint64 sweep);
    QList<TSweepStatus> ReadStatus(qint64 sweep, bool perCity);
    std::shared_ptr<TPgConnection> FConnection;
    std::unique_ptr<TPgResultStore> FStore;
    bool FHasTables = true;
    bool FCounted = true; // the jobs' counters can be read (else they are counted here)
};
