#pragma once

#include "search/SweepLedger.h"

#include <memory>

// The sweep ledger of one machine: "Sweeps.db3" beside the result database, apart from
// the tables people browse. A page's start is synced to the disk before its rows are
// stored; its done mark is not, as the next start (or Close) syncs it, and the run syncs
// the page's rows before that.
class TSQLiteSweepLedger final : public ISweepLedger {
public:
    // Opens (creating when missing) the file; throws ESQLite3.
    explicit TSQLiteSweepLedger(const QString& fileName);
    ~TSQLiteSweepLedger() override;
    TSQLiteSweepLedger(const TSQLiteSweepLedger&) = delete;
    TSQLiteSweepLedger& operator=(const TSQLiteSweepLedger&) = delete;

    // "Sweeps.db3" in the folder of the result database file.
    static QString FileBeside(const QString& resultDatabase);

    std::optional<TUnfinishedSweep> FindUnfinished(const TSweepDefinition& sweep) override;
    qint64 BeginSweep(const TSweepDefinition& sweep) override;
    QSet<TPageKey> DonePages(qint64 sweep) override;
    QList<TPageUnderWay> PagesUnderWay(qint64 sweep) override;
    void BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) override;
    void EndPage(qint64 sweep, const QString& city, int cityIndex, int page, int rows) override;
    void FinishSweep(qint64 sweep) override;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
