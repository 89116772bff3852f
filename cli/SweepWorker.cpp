#include "cli/SweepWorker.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "cli/CliSearchView.h"
#include "cli/LeaseKeeper.h"
#include "results/PgConnection.h"
#include "search/PagePacing.h"
#include "search/UserRecord.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

namespace {

const int StatusPageItem = 3;
const int StatusCountItem = 5;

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
    TLeaseKeeper keeper(FOptions.QueueUri, FOptions.LeaseSeconds);
    QHash<qint64, TSharedSweep> sweeps;
    bool waitingShown = false;
    while (!FFinish) {
        const std::optional<TSweepJob> job =
            ledger.Claim(FName, FOptions.Sweep, FOptions.LeaseSeconds);
        if (!job) {
            if (FOptions.ExitWhenDone && !ledger.HasOpenJobs(FOptions.Sweep))
                break;
            if (!waitingShown)
                FView.SetStatusText(QStringLiteral("暂无可领取的任务, 等待中..."));
            waitingShown = true;
            WaitForJobs();
            continue;
        }
        waitingShown = false;
        if (!sweeps.contains(job->Sweep)) {
            const std::optional<TSharedSweep> sweep = ledger.FindSweep(job->Sweep);
            if (!sweep)
                continue; // deleted since the claim
            sweeps.insert(job->Sweep, *sweep);
        }
        const TSharedSweep& sweep = sweeps[job->Sweep];
        keeper.Keep(*job, FName);
        Work(ledger, *job, sweep);
        keeper.Drop();
        if (FOptions.Sleep && !FFinish)
            PauseBetweenPages(FFinish, [this](const QString& text) { FView.SetStatusText(text); });
    }
}

// A job's lease may run out while the worker waits: a dead worker's job comes free. A
// worker that ends with the sweep looks again soon, so it ends soon after the last page.
void TSweepWorker::WaitForJobs() {
    const int slices = FOptions.ExitWhenDone ? 2 : 10;
    for (int slice = 0; slice < slices && !FFinish; ++slice)
        QThread::msleep(100);
}

void TSweepWorker::Work(TPgSweepLedger& ledger, const TSweepJob& job, const TSharedSweep& sweep) {
    const TSweepDefinition& d = sweep.Definition;
    FView.Cities = d.Cities;
    FView.SelectCity(job.CityIndex);
    FView.FixedConditions.SearchMode = d.SearchMode;
    FView.FixedSwitches.PageCount = d.PageCount;
    TSearchConditions c;
    c.SearchMode = d.SearchMode;
    c.Province = d.Province;
    c.City = job.City;
    c.Name = d.Name;
    c.AgeFrom = d.AgeFrom;
    c.AgeTo = d.AgeTo;
    c.Gender = d.Gender;
    c.PageCount = d.PageCount;
    const QString url = GetSearchUrl(d.BaseUrl, c, d.Province, job.City, job.Page, d.SearchMode);
    FView.SetStatusText(QStringLiteral("正在搜索:  ") + d.Province + QStringLiteral(" - ") +
                        job.City);
    QStringList entries;
    try {
        entries = ReadPageWithRetries(FHttp, url, FOptions.RetryBusy, FAbandon,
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
    ShowProgress(ledger, job, sweep);
}

void TSweepWorker::ShowProgress(TPgSweepLedger& ledger, const TSweepJob& job,
                                const TSharedSweep& sweep) {
    const QList<TSweepStatus> status = ledger.Status(job.Sweep, false);
    TSweepProgress p;
    p.City = job.CityIndex + 1;
    p.CityCount = static_cast<int>(sweep.Definition.Cities.size());
    p.CityName = job.City;
    p.Page = job.Page;
    p.PageCount = sweep.Definition.PageCount;
    p.Rows = status.isEmpty() ? FRows : status.first().Jobs.Rows;
    p.Skipped = FSkipped;
    p.SecondsLeft = status.isEmpty() ? -1 : status.first().SecondsLeft;
    FView.SetProgress(p);
    FView.SetStatusItem(StatusCountItem, QString::number(FRows));
    FView.SetStatusItem(StatusPageItem, QString::number(job.Page));
}
