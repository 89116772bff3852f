#pragma once

#include "results/JournalModeMemo.h"
#include "results/ResultStore.h"
#include "search/PaceController.h"
#include "search/SweepLedger.h"

#include <QHash>

#include <memory>

// A failed call of the sweep ledger: the message names the ledger file and gives SQLite's
// text, or says that another run holds it.
class ESweepLedger : public EResultStore {
public:
    using EResultStore::EResultStore;
};

// The sweep ledger of one machine: "Sweeps.db3" beside the result database, apart from
// the tables people browse. A page's start is synced to the disk before its rows are
// stored; its done mark is not, as the next start (or Close) syncs it, and the run syncs
// the page's rows before that. It also keeps the own journal mode of the result files
// beside it while a run has them in write-ahead-log mode.
class TSQLiteSweepLedger final : public ISweepLedger, public IJournalModeMemo {
public:
    // Opens (creating when missing) the file; throws ESweepLedger. busyTimeoutMs: how long
    // a statement waits for another connection's lock (see SetBusyTimeout).
    explicit TSQLiteSweepLedger(const QString& fileName, int busyTimeoutMs = 5000);
    ~TSQLiteSweepLedger() override;
    TSQLiteSweepLedger(const TSQLiteSweepLedger&) = delete;
    TSQLiteSweepLedger& operator=(const TSQLiteSweepLedger&) = delete;

    // "Sweeps.db3" in the folder of the result database file.
    static QString FileBeside(const QString& resultDatabase);
    // The file whose lock a run holds: "Sweeps.lock" beside the ledger.
    static QString LockFileOf(const QString& ledgerFile);

    // Takes the ledger for one run until the ledger is destroyed: a second run through the
    // same ledger, in this process or another, is refused at once with ESweepLedger. The
    // system lets go of the lock when the process ends, a crash included.
    void HoldForRun();
    // How long a statement waits for another connection's lock; a run on the window's
    // thread waits briefly, its worker the full 5 s.
    void SetBusyTimeout(int milliseconds);
    // Whether the latest sweep with this definition has every page done, so there is
    // nothing to continue; false when no such sweep was ever begun.
    bool Completed(const TSweepDefinition& sweep);

    std::optional<TUnfinishedSweep> FindUnfinished(const TSweepDefinition& sweep) override;
    // The page counts of the open sweeps that are this one but for their page count, the
    // latest first.
    QList<int> OpenPageCounts(const TSweepDefinition& sweep);
    // Forgets an open sweep and its pages: it is not to be continued.
    void DropOpenSweep(qint64 sweep);
    qint64 BeginSweep(const TSweepDefinition& sweep) override;
    QSet<TPageKey> DonePages(qint64 sweep) override;
    QList<TPageUnderWay> PagesUnderWay(qint64 sweep) override;
    void BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) override;
    void EndPage(qint64 sweep, const QString& city, int cityIndex, int page, int rows) override;
    void FinishSweep(qint64 sweep) override;
    // The pace each site (see SiteOf) was last found to take, for a run to start from.
    QHash<QString, TLearnedPace> SitePaces();
    void KeepSitePaces(const QHash<QString, TLearnedPace>& paces);

    std::optional<QString> OwnJournalMode(const QString& file) override;
    void NoteOwnJournalMode(const QString& file, const QString& mode) override;
    void ForgetOwnJournalMode(const QString& file) override;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
