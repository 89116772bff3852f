#include "search/SweepWorker.h"

#include "results/PgConnection.h"
#include "search/InFlightPageSource.h"
#include "search/LeaseKeeper.h"
#include "search/PagePacing.h"
#include "search/PgSitePaces.h"
#include "search/ResultPageReader.h"
#include "search/RunPageSource.h"
#include "search/SearchView.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>

namespace {

const int StatusPageItem = 3;
const int StatusCountItem = 5;

// How often a worker tells the fleet what its paces did, at most.
constexpr auto SyncEvery = std::chrono::milliseconds(500);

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

TPageId IdOf(const TSweepJob& job) {
    return {job.Sweep, job.CityIndex, job.Page};
}

} // namespace

TSweepWorker::TSweepWorker(TWorkerOptions options, IHttpGetter& http,
                           std::function<QString(const QString&)> getUsername, ISearchView& view)
    : FOptions(std::move(options)), FHttp(http), FGetUsername(std::move(getUsername)), FView(view) {
    FName = QStringLiteral("%1:%2:%3")
                .arg(QSysInfo::machineHostName())
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

TSweepWorker::~TSweepWorker() = default;

void TSweepWorker::Run() {
    TPgSweepLedger ledger(FOptions.QueueUri);
    // A restarted server costs a wait, not the worker: the call under way is made again.
    ledger.RideOutOutages(TPgRecovery{[this](const QString& text) { FView.SetStatusText(text); },
                                      [this] { return FFinish.load(); }});
    TLeaseKeeper keeper(FOptions.QueueUri, FOptions.LeaseSeconds, FName);
    FSites = std::make_unique<TPgSitePaces>(FOptions.QueueUri);
    // The transfers belong to this thread: made here and gone before the worker ends.
    TRunPageSource made = MakeRunPageSource({.Parallel = FOptions.Parallel,
                                             .Sleep = FOptions.Sleep,
                                             .MaxRate = FOptions.MaxRate,
                                             .RetryBusy = FOptions.RetryBusy,
                                             .IdleTimeout = FOptions.IdleTimeout},
                                            FHttp, FView);
    const std::unique_ptr<IPageSource> source = std::move(made.Source);
    FInFlight = made.InFlight;
    // A queue fault throws out of here: no pointer to the source outlives it.
    const auto forget = qScopeGuard([this] { FInFlight = nullptr; });
    if (FInFlight) {
        FInFlight->OnWait = [this] { SyncPaces(); };
        FInFlight->SpreadHolds();
    }
    for (const auto& [site, pace] : FSites->Learned().asKeyValueRange())
        source->Seed(site, pace);
    Work(ledger, keeper, *source);
    // Ended cleanly: no job waits out its lease for a worker that is gone. (A queue fault
    // throws past this; those jobs come free when their leases end, as a dead worker's do.)
    source->Clear();
    for (const THeldJob& h : std::as_const(FHeld)) {
        ledger.Release(h.Job, FName);
        keeper.Drop(h.Job);
    }
    FHeld.clear();
    SyncPaces(true);
    try {
        if (FSites)
            FSites->Leave(FName);
    } catch (const EResultStore&) {
    }
}

// The held jobs' pages are in flight in claim order; each is handed on as soon as it is read,
// and its place goes to the next claim, so a sweep's next city starts while the last pages of
// a city are still on their way.
void TSweepWorker::Work(TPgSweepLedger& ledger, TLeaseKeeper& keeper, IPageSource& source) {
    const int most = FOptions.Sleep ? 1 : FOptions.Parallel;
    while (!FFinish) {
        if (!Refill(ledger, keeper, most)) {
            if (!NoJobs(ledger))
                break;
            continue;
        }
        if (FFinish)
            break;
        QList<TPlannedPage> pages;
        for (const THeldJob& h : std::as_const(FHeld))
            pages << TPlannedPage{IdOf(h.Job), h.Url};
        // The fleet's pace of a site, a cap and a hold included, before its first request.
        if (FNewSite)
            SyncPaces(true);
        source.Plan(pages);
        std::optional<TPageAnswer> answer;
        try {
            answer = source.ReadAny(FAbandon);
        } catch (const EHttpAborted&) {
            break; // every held job is given back
        }
        if (!answer)
            continue;
        const qsizetype at =
            std::find_if(FHeld.cbegin(), FHeld.cend(),
                         [&](const THeldJob& h) { return IdOf(h.Job) == answer->Page.Id; }) -
            FHeld.cbegin();
        if (at >= FHeld.size())
            continue;
        const THeldJob job = FHeld.takeAt(at);
        Handle(ledger, job.Job, *answer);
        keeper.Drop(job.Job);
        if (const QString pace = source.PaceText(); !pace.isEmpty())
            FView.SetPace(pace);
        SyncPaces();
        if (FOptions.Sleep && !FFinish)
            PauseBetweenPages(FFinish, [this](const QString& text) { FView.SetStatusText(text); });
    }
}

void TSweepWorker::SyncPaces(bool now) {
    using TClock = std::chrono::steady_clock;
    const TClock::time_point time = TClock::now();
    if (!FInFlight || (!now && time - FSyncedAt < SyncEvery))
        return;
    FSyncedAt = time;
    // Only the sites it reads: a site it merely remembers a pace of has no worker in it.
    QHash<QString, TSiteReport> reports;
    for (const QString& site : std::as_const(FSitesToTell)) {
        const TPaceController& pace = FInFlight->Pace(site);
        TSiteReport r;
        r.Accepted = pace.TakenRate();
        r.EpochSeen = FEpochs.value(site);
        r.InFlight = pace.Learned().Window;
        r.Cut = pace.Cuts() != FCutsTold.value(site);
        if (const auto held = pace.HeldUntil(); held && *held != FHoldsTold.value(site))
            r.HoldSeconds = std::chrono::duration<double>(*held - time).count();
        reports.insert(site, r);
    }
    if (reports.isEmpty())
        return;
    FNewSite = false;
    QHash<QString, TFleetSite> fleet;
    QHash<qint64, double> caps;
    try {
        if (!FSites)
            FSites = std::make_unique<TPgSitePaces>(FOptions.QueueUri);
        fleet = FSites->Sync(FName, reports);
        caps = FSites->SweepCaps();
    } catch (const EResultStore&) {
        // Connected again at a later turn, and told then what this turn could not tell: a
        // cut or a hold lost with a restarted server would let the fleet overshoot again.
        FSites.reset();
        return;
    }
    // Told: from now on only what is new.
    for (const QString& site : std::as_const(FSitesToTell)) {
        const TPaceController& pace = FInFlight->Pace(site);
        FCutsTold[site] = pace.Cuts();
        if (const auto held = pace.HeldUntil())
            FHoldsTold[site] = *held;
    }
    FSitesToTell.clear();
    for (const THeldJob& h : std::as_const(FHeld))
        FSitesToTell.insert(h.Site);
    // A sweep's cap is the fleet's: each worker on the site takes its part.
    QHash<QString, double> siteCaps;
    for (const THeldJob& h : std::as_const(FHeld)) {
        const double cap = caps.value(h.Job.Sweep);
        const QString& site = h.Site;
        if (cap > 0 && (!siteCaps.contains(site) || cap < siteCaps[site]))
            siteCaps[site] = cap;
    }
    for (const auto& [site, f] : fleet.asKeyValueRange()) {
        TPaceController& pace = FInFlight->Pace(site);
        // Others read the site too: their first requests and this one's add up.
        if (f.Workers > 1)
            pace.StartWithOne();
        if (f.Epoch != FEpochs.value(site)) {
            pace.FleetCut();
            FEpochs[site] = f.Epoch;
        }
        pace.SetFleetRate(f.Share);
        const double cap = siteCaps.value(site);
        pace.SetCap(cap > 0 ? cap / f.Workers : 0);
        if (f.HeldSeconds > 0) {
            const auto until = time + std::chrono::duration_cast<TClock::duration>(
                                          std::chrono::duration<double>(f.HeldSeconds));
            if (!pace.HeldUntil() || *pace.HeldUntil() < until) {
                pace.HoldUntil(until);
                FHoldsTold[site] = until; // the fleet's, not this worker's news
            }
        }
    }
}

bool TSweepWorker::Refill(TPgSweepLedger& ledger, TLeaseKeeper& keeper, int most) {
    while (FHeld.size() < most && !FFinish) {
        QList<qint64> ids;
        for (const THeldJob& h : std::as_const(FHeld))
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
        const QString url = JobUrl(*job, *sweep);
        const QString site = SiteOf(url);
        if (FInFlight && !FInFlight->Sites().contains(site)) {
            FInFlight->Pace(site);
            FNewSite = true;
        }
        FHeld.push_back({*job, url, site});
        FSitesToTell.insert(site);
    }
    return !FHeld.isEmpty();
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

void TSweepWorker::Handle(TPgSweepLedger& ledger, const TSweepJob& job, const TPageAnswer& answer) {
    const std::optional<TSharedSweep> sweep = SweepOf(ledger, job);
    if (!sweep)
        return;
    const TSweepDefinition& d = sweep->Definition;
    FView.SetStatusText(QStringLiteral("正在搜索:  ") + d.Province + QStringLiteral(" - ") +
                        job.City);
    if (answer.Error) {
        QString reason;
        try {
            std::rethrow_exception(answer.Error);
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        const bool failed = ledger.FailPage(job, FName, reason);
        FPagesFailed += failed ? 1 : 0;
        FView.PageFailed(job.City, job.Page,
                         reason + (failed ? QStringLiteral(" (第 3 次失败, 已标记为失败)")
                                          : QStringLiteral(" (稍后重试)")));
        return;
    }
    QList<QStringList> rows;
    for (const TUserRecord& record :
         EntryRecords(answer.Entries, FGetUsername, d.BaseUrl, d.MailDomain))
        rows << record.Values();
    if (FAbandon) {
        ledger.Release(job, FName);
        return;
    }
    const std::optional<TStoredPage> stored = ledger.StorePage(job, FName, rows, sweep->SkipKnown);
    if (!stored) {
        FView.PageFailed(job.City, job.Page,
                         QStringLiteral("租约已过期, 任务已由其他工作进程领取, 本页未写入."));
        return;
    }
    ++FPagesDone;
    FRows += stored->Rows;
    FSkipped += stored->Skipped;
    ShowProgress(ledger, job, *sweep);
}

void TSweepWorker::ShowProgress(TPgSweepLedger& ledger, const TSweepJob& job,
                                const TSharedSweep& sweep) {
    // The sweep's totals take a query: asked at most once a second, with this worker's own
    // rows since then added, so its progress is never behind.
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
