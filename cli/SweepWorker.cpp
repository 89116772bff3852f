#include "cli/SweepWorker.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "cli/CliSearchView.h"
#include "cli/LeaseKeeper.h"
#include "results/PgConnection.h"
#include "search/PagePacing.h"
#include "search/PagePrefetch.h"
#include "search/ResultPageReader.h"
#include "search/UserRecord.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

namespace {

const int StatusPageItem = 3;
const int StatusCountItem = 5;

QString JobUrl(const TSweepJob& job, const TSharedSweep& sweep) {
    const TSweepDefinition& d = sweep.Definition;
    TSearchConditions c;
    c.SearchMode = d.SearchMode;
    c.Province = d.Province;
    c.City = job.City;
    c.Name = d.Name;
    c.AgeFrom = d.AgeFrom;
    c.AgeTo = d.AgeTo;
    c.Gender = d.Gender;
    c.PageCount = d.PageCount;
    return GetSearchUrl(d.BaseUrl, c, d.Province, job.City, job.Page, d.SearchMode);
}

} // namespace

TSweepWorker::TSweepWorker(TWorkerOptions options, IHttpGetter& http,
                           std::function<QString(const QString&)> getUsername, CliSearchView& view)
    : FOptions(std::move(options)), FHttp(http), FGetUsername(std::move(getUsername)), FView(view) {
    FName = QStringLiteral("%1:%2:%3")
                .arg(QSysInfo::machineHostName())
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

void TSweepWorker::Run() {
    TPgSweepLedger ledger(FOptions.QueueUri);
    // A restarted server costs a wait, not the worker: the call under way is made again.
    ledger.RideOutOutages(TPgRecovery{[this](const QString& text) { FView.SetStatusText(text); },
                                      [this] { return FFinish.load(); }});
    TLeaseKeeper keeper(FOptions.QueueUri, FOptions.LeaseSeconds, FName);
    if (FOptions.Parallel > 1 && !FOptions.Sleep)
        WorkInFlight(ledger, keeper);
    else
        WorkOneAtATime(ledger, keeper);
}

void TSweepWorker::WorkOneAtATime(TPgSweepLedger& ledger, TLeaseKeeper& keeper) {
    while (!FFinish) {
        const std::optional<TSweepJob> job =
            ledger.Claim(FName, FOptions.Sweep, FOptions.LeaseSeconds);
        if (!job) {
            if (!NoJobs(ledger))
                break;
            continue;
        }
        FWaitingShown = false;
        const std::optional<TSharedSweep> sweep = SweepOf(ledger, *job);
        if (!sweep)
            continue; // deleted since the claim
        keeper.Keep(*job);
        Work(ledger, *job, *sweep, nullptr);
        keeper.Drop(*job);
        if (FOptions.Sleep && !FFinish)
            PauseBetweenPages(FFinish, [this](const QString& text) { FView.SetStatusText(text); });
    }
}

// The held jobs' pages are in flight in claim order and handled in that order; each page
// handled makes room for the next claim, so a sweep's next city starts while the last pages
// of a city are still on their way.
void TSweepWorker::WorkInFlight(TPgSweepLedger& ledger, TLeaseKeeper& keeper) {
    // The transfers belong to this thread: made here and gone before the worker ends.
    TPagePrefetch prefetch(
        FOptions.Parallel, FOptions.MaxRate, FOptions.RetryBusy,
        [this](const QString& text) { FView.SetStatusText(text); }, FOptions.IdleTimeout);
    std::deque<THeldJob> held;
    while (!FFinish) {
        if (!Refill(ledger, keeper, held)) {
            if (!NoJobs(ledger))
                break;
            continue;
        }
        if (FFinish)
            break;
        QStringList urls;
        for (const THeldJob& h : held)
            urls << h.Url;
        prefetch.Plan(urls);
        const THeldJob next = held.front();
        held.pop_front();
        if (const std::optional<TSharedSweep> sweep = SweepOf(ledger, next.Job))
            Work(ledger, next.Job, *sweep, &prefetch);
        keeper.Drop(next.Job);
    }
    // Ended cleanly: no job waits out its lease for a worker that is gone. (A queue fault
    // throws past this; those jobs come free when their leases end, as a dead worker's do.)
    prefetch.Clear();
    for (const THeldJob& h : held) {
        ledger.Release(h.Job, FName);
        keeper.Drop(h.Job);
    }
}

bool TSweepWorker::Refill(TPgSweepLedger& ledger, TLeaseKeeper& keeper,
                          std::deque<THeldJob>& held) {
    while (held.size() < static_cast<std::size_t>(FOptions.Parallel) && !FFinish) {
        QList<qint64> ids;
        for (const THeldJob& h : held)
            ids << h.Job.Id;
        const std::optional<TSweepJob> job =
            ledger.Claim(FName, FOptions.Sweep, FOptions.LeaseSeconds, ids);
        if (!job)
            break;
        FWaitingShown = false;
        const std::optional<TSharedSweep> sweep = SweepOf(ledger, *job);
        if (!sweep)
            continue; // deleted since the claim
        keeper.Keep(*job);
        held.push_back({*job, JobUrl(*job, *sweep)});
    }
    return !held.empty();
}

std::optional<TSharedSweep> TSweepWorker::SweepOf(TPgSweepLedger& ledger, const TSweepJob& job) {
    if (!FSweeps.contains(job.Sweep)) {
        const std::optional<TSharedSweep> sweep = ledger.FindSweep(job.Sweep);
        if (!sweep)
            return std::nullopt;
        FSweeps.insert(job.Sweep, *sweep);
    }
    return FSweeps.value(job.Sweep);
}

bool TSweepWorker::NoJobs(TPgSweepLedger& ledger) {
    if (FOptions.ExitWhenDone && !ledger.HasOpenJobs(FOptions.Sweep))
        return false;
    if (!FWaitingShown)
        FView.SetStatusText(QStringLiteral("暂无可领取的任务, 等待中..."));
    FWaitingShown = true;
    WaitForJobs();
    return true;
}

// A job's lease may run out while the worker waits: a dead worker's job comes free. A
// worker that ends with the sweep looks again soon, so it ends soon after the last page.
void TSweepWorker::WaitForJobs() {
    const int slices = FOptions.ExitWhenDone ? 2 : 10;
    for (int slice = 0; slice < slices && !FFinish; ++slice)
        QThread::msleep(100);
}

void TSweepWorker::Work(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep,
                        TPagePrefetch* prefetch) {
    const TSweepDefinition& d = sweep.Definition;
    FView.Cities = d.Cities;
    FView.SelectCity(job.CityIndex);
    FView.FixedConditions.SearchMode = d.SearchMode;
    FView.FixedSwitches.PageCount = d.PageCount;
    const QString url = JobUrl(job, sweep);
    FView.SetStatusText(QStringLiteral("正在搜索:  ") + d.Province + QStringLiteral(" - ") +
                        job.City);
    QStringList entries;
    try {
        entries =
            prefetch
                ? ReadResultPage(*prefetch, url, &FAbandon)
                : ReadPageWithRetries(FHttp, url, FOptions.RetryBusy, FAbandon,
                                      [this](const QString& text) { FView.SetStatusText(text); });
    } catch (const EHttpAborted&) {
        ledger.Release(job, FName);
        return;
    } catch (const std::exception& e) {
        const bool failed = ledger.FailPage(job, FName, QString::fromUtf8(e.what()));
        FPagesFailed += failed ? 1 : 0;
        FView.PageFailed(job.Page, QString::fromUtf8(e.what()) +
                                       (failed ? QStringLiteral(" (第 3 次失败, 已标记为失败)")
                                               : QStringLiteral(" (稍后重试)")));
        return;
    }
    QList<QStringList> rows;
    for (const QString& entry : std::as_const(entries)) {
        const TZoStringArray pieces = SplitToArray(entry, QStringLiteral("|"));
        if (pieces.size() < 2)
            continue;
        rows
            << MakeUserRecord(FGetUsername(pieces[0]), pieces[1], d.BaseUrl, d.MailDomain).Values();
    }
    if (FAbandon) {
        ledger.Release(job, FName);
        return;
    }
    const std::optional<TStoredPage> stored = ledger.StorePage(job, FName, rows, sweep.SkipKnown);
    if (!stored) {
        FView.PageFailed(job.Page,
                         QStringLiteral("租约已过期, 任务已由其他工作进程领取, 本页未写入."));
        return;
    }
    ++FPagesDone;
    FRows += stored->Rows;
    FSkipped += stored->Skipped;
    if (prefetch)
        FView.SetPace(PaceText(prefetch->Pace().InFlight(), prefetch->Pace().PagesPerMinute()));
    ShowProgress(ledger, job, sweep);
}

void TSweepWorker::ShowProgress(TPgSweepLedger& ledger, const TSweepJob& job,
                                const TSharedSweep& sweep) {
    // The sweep's totals take a query over all its jobs: asked at most once a second, with
    // this worker's own rows since then added, so its progress is never behind.
    const auto now = std::chrono::steady_clock::now();
    if (FStatusSweep != job.Sweep || now - FStatusAt >= std::chrono::seconds(1)) {
        const QList<TSweepStatus> status = ledger.Status(job.Sweep, false);
        FStatus = status.isEmpty() ? std::nullopt : std::optional(status.first());
        FStatusSweep = job.Sweep;
        FStatusAt = now;
        FRowsAtStatus = FRows;
    }
    TSweepProgress p;
    p.City = job.CityIndex + 1;
    p.CityCount = static_cast<int>(sweep.Definition.Cities.size());
    p.CityName = job.City;
    p.Page = job.Page;
    p.PageCount = sweep.Definition.PageCount;
    p.Rows = FStatus ? FStatus->Jobs.Rows + (FRows - FRowsAtStatus) : FRows;
    p.Skipped = FSkipped;
    p.SecondsLeft = FStatus ? FStatus->SecondsLeft : -1;
    FView.SetProgress(p);
    FView.SetStatusItem(StatusCountItem, QString::number(FRows));
    FView.SetStatusItem(StatusPageItem, QString::number(job.Page));
}
