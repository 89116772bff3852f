#include "search/SearchRun.h"

#include "results/ResultFileFaults.h"
#include "results/SQLiteUnit.h"
#include "search/PagePacing.h"
#include "search/PageSource.h"
#include "search/ResultPageReader.h"
#include "search/RunDatabase.h"
#include "search/RunFaultText.h"
#include "search/RunLedger.h"
#include "search/RunPageSource.h"
#include "search/StartRefusal.h"
#include "search/UserTables.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace {

const int StatusPageItem = 3;
const int StatusCountItem = 5;

} // namespace

TSearchRun::TSearchRun(TSearchEnvironment env)
    : FEnv(std::move(env)), FFile(dynamic_cast<TResultDatabase*>(&FEnv.Db)) {
    FindThread.OnStart = [this] { FindThreadStart(); };
    FindThread.OnExecute = [this] { FindThreadExecute(); };
    FindThread.OnTerminate = [this] { FindThreadTerminate(); };
}

TSearchRun::~TSearchRun() {
    if (FindThread.Running()) {
        Abandon();
        FindThread.WaitFor();
    }
}

void TSearchRun::Btn_StartClick() {
    ISearchView& view = FEnv.View;
    if (Active()) {
        view.ShowWarning(QStringLiteral("软件正在搜索中,您可选择停止."));
        return;
    }
    const TSearchConditions c = view.Conditions();
    if (const QString why = StartRefusal(c, view.Switches()); !why.isEmpty()) {
        view.ShowError(why);
        return;
    }
    if (!PrepareSweep(c))
        return;
    try {
        FindThread.Start();
    } catch (const std::exception& e) {
        // The database would not open: back to idle, nothing ran.
        view.ShowError(QString::fromUtf8(e.what()));
        LetGoOfFailedStart();
        FTag = 0;
        FStop = true;
        view.SetSearchGroupsEnabled(true);
    }
}

// Closes what a Start that failed opened and removes the files it made, so a wrong choice
// of database leaves nothing behind.
void TSearchRun::LetGoOfFailedStart() {
    CloseRunDatabase(FEnv.Db);
    FSweep.LetGoAfterFailedStart();
}

void TSearchRun::Btn_StopClick() {
    if (!Active())
        return;
    FStop = true;
    FindThread.Stop();
}

// Owner's thread, before the worker starts: finds the sweep this run belongs to and asks
// whether to continue it. Without database writing there is nothing to keep track of.
bool TSearchRun::PrepareSweep(const TSearchConditions& c) {
    ISearchView& view = FEnv.View;
    const int firstCity = std::max(0, view.SelectedCity());
    const TRunSwitches switches = view.Switches();
    FSweep.Reset(firstCity, switches.PageCount);
    // The ledger lives beside a result file; a database server keeps no ledger for a run.
    if (!view.WriteToDatabase() || !FFile)
        return true;
    const QStringList names = view.CityNames();
    TSweepDefinition d =
        SweepOfConditions(c, switches.AllCity, names.mid(FSweep.FirstCity()), switches.PageCount);
    d.BaseUrl = FEnv.Settings.BaseUrl;
    d.MailDomain = FEnv.Settings.MailDomain;
    try {
        d.ResultDatabase =
            QFileInfo(DatabaseFile(view.DatabasePath(), FEnv.ProgramFolder)).absoluteFilePath();
        CheckResultFileAtStart(d.ResultDatabase);
        return FSweep.Find(view, d, names, switches.AllCity, ContinueOnly, ResumeAnyPageCount);
    } catch (const std::exception& e) {
        view.ShowError(QString::fromUtf8(e.what()));
        LetGoOfFailedStart();
        return false;
    }
}

void TSearchRun::FindThreadStart() {
    ISearchView& view = FEnv.View;
    FTag = RunActiveTag;
    view.SetSearchGroupsEnabled(false);
    FNowCount = 0;
    FDataAllCount = 0;
    FStop = false;
    // Cleared first and checked after, so a request raised at any moment is kept.
    if (FStopRequested)
        FStop = true;
    FEndedByFailures = false;
    FRunError.clear();
    if (view.Switches().AllCity)
        view.CheckSleep();
    FStored = 0;
    if (view.WriteToDatabase()) {
        const QString file = DatabaseFile(view.DatabasePath(), FEnv.ProgramFolder);
        FDatabaseName = DatabaseName(file);
        OpenRunDatabase(FEnv.Db, file, FSweep.JournalModeMemo());
    }

    const TRunSwitches switches = view.Switches();
    FSkipped = 0;
    // Without the database open the run notes nothing.
    if (!FEnv.Db.Opened())
        FSweep.LetGo();
    FSweep.Begin(switches.AllCity ? std::max(1, view.CityCount() - FSweep.FirstCity()) : 1);
}

void TSearchRun::CreateTableForCity(const QString& city) {
    CurrentTableName = city;
    FEnv.View.SetStatusText(QStringLiteral("创建数据库表: ") + city);
    RefuseUnusableTable(FEnv.Db, FDatabaseName, city);
    MakeUserTable(FEnv.Db, city, FEnv.View.Switches().SkipKnown);
    CompletePagesUnderWay();
}

void TSearchRun::CompletePagesUnderWay() {
    for (const TCompletedPage& page : FSweep.CompleteUnderWay(CurrentTableName, FEnv.Db, FFile)) {
        FStored += page.Written;
        FEnv.View.SetStatusText(QStringLiteral("已补全上次中断的第 %1 页: %2 行中补写 %3 行.")
                                    .arg(page.Page)
                                    .arg(page.Rows)
                                    .arg(page.Written));
    }
}

void TSearchRun::FindThreadExecute() {
    ISearchView& view = FEnv.View;
    const auto dropSource = qScopeGuard([this, &view] {
        if (!FSource)
            return;
        if (!FSource->PaceText().isEmpty())
            view.SetPace(QString());
        FSweep.KeepPaces(*FSource);
        FSource.reset();
    });
    try {
        // Off the window's thread now: a lock another program holds is waited out.
        FSweep.SetBusyTimeout(TResultDatabase::BusyTimeoutMs);
        // The transfers belong to this thread: made here and gone before the end event.
        const TRunSwitches& s = view.Switches();
        FSource = MakeRunPageSource({.Parallel = s.Parallel,
                                     .Sleep = s.Sleep,
                                     .MaxRate = s.MaxRate,
                                     .RetryBusy = s.RetryBusy,
                                     .IdleTimeout = FEnv.IdleTimeout},
                                    FEnv.Http, view)
                      .Source;
        FSweep.SeedPaces(*FSource);
        // Every table the run will write is looked at before the first page is asked for.
        if (FEnv.Db.Opened())
            for (const QString& city : RunCities())
                RefuseUnusableTable(FEnv.Db, FDatabaseName, city);
        if (view.Switches().AllCity) {
            SearchAllCities();
            return;
        }
        // Every run makes its own city's table: the file may have been replaced since the
        // last run, and another city's rows must not land in an earlier city's table.
        if (FEnv.Db.Opened())
            CreateTableForCity(view.Conditions().City);
        SearchPages(view.Conditions().SearchMode, 0);
        FSweep.FinishWhenDone();
    } catch (...) {
        FRunError = RunFaultText(std::current_exception(), FDatabaseName);
        throw;
    }
}

// The tables the run writes: every city from the one it starts in on, or the one city.
QStringList TSearchRun::RunCities() {
    ISearchView& view = FEnv.View;
    if (!view.Switches().AllCity)
        return {view.Conditions().City};
    return view.CityNames().mid(std::max(0, FSweep.StartCity(view.SelectedCity())));
}

void TSearchRun::SearchAllCities() {
    ISearchView& view = FEnv.View;
    int city = FSweep.StartCity(view.SelectedCity());
    int repeats = 0;
    int startPosition = 0;
    do {
        view.SelectCity(city);
        FSweep.EnterCity(city);
        if (FEnv.Db.Opened())
            CreateTableForCity(view.Conditions().City);
        const int result = SearchPages(0, startPosition);
        if (result == PageFailed && ++repeats <= 2) {
            // Another pass over the same city asks for the failed page again.
            startPosition = FPageIdx - 1;
        } else {
            ++city;
            startPosition = 0;
        }
        if (FStop)
            break;
    } while (city <= view.CityCount() - 1);
    FSweep.FinishWhenDone();

    if (view.Switches().ShutDown && !FAbandoned)
        FEnv.ShutDown.ShutDown();
}

// The pages this pass will ask for, so the next ones are on their way while one is handled:
// the rest of this city and, in an all-cities run, every later city's.
void TSearchRun::PlanPages(int mode, int startPosition) {
    ISearchView& view = FEnv.View;
    const TSearchConditions c = view.Conditions();
    QStringList cities{c.City};
    if (view.Switches().AllCity)
        cities += view.CityNames().mid(FSweep.FirstCity() + FSweep.CityIndex() + 1);
    FSource->Plan(FSweep.PagesToPlan(cities, startPosition, [&](const QString& city, int page) {
        return GetSearchUrl(FEnv.Settings.BaseUrl, c, c.Province, city, page, mode);
    }));
}

int TSearchRun::SearchPages(int mode, int startPosition) {
    PlanPages(mode, startPosition);
    FPageIdx = startPosition;
    int failures = 0;
    int result = PageNone;
    do {
        ++FPageIdx;
        if (!FStop && !FSweep.Done(FSweep.CityIndex(), FPageIdx)) {
            try {
                ProcessPage(mode, result);
            } catch (const EResultStore&) {
                // The database, not the page, failed: the run ends at once.
                throw;
            } catch (const EHttpAborted&) {
                // Stopped in the middle of the request: the page was neither read nor
                // did it fail, and the stop request ends the loop below.
                result = PageNone;
            } catch (const std::exception& e) {
                ++failures;
                // A name search's page is the name's, not the city list's.
                const TSearchConditions c = FEnv.View.Conditions();
                FEnv.View.PageFailed(c.SearchMode == 0 || FEnv.View.Switches().AllCity ? c.City
                                                                                       : QString(),
                                     FPageIdx, QString::fromUtf8(e.what()));
                if (failures >= FailuresToStop && !FEnv.View.Switches().AllCity) {
                    FStop = true;
                    FEndedByFailures = true;
                }
                FEnv.View.SetStatusText(
                    QStringLiteral("上次执行网络可能异常或者缓慢,您可以重新尝试."));
                result = PageFailed;
            }
        }
        if (FStop)
            break;
    } while (FPageIdx < FSweep.PageCount());
    // Pages past the end of the pass (the failure rule, a stop) are neither stored nor marked;
    // the next city's pages already on their way stay planned.
    return result;
}

void TSearchRun::ProcessPage(int mode, int& result) {
    ISearchView& view = FEnv.View;
    const TSearchConditions c = view.Conditions();
    const TRunSwitches switches = view.Switches();
    ShowProgress(switches.AllCity, c.City);
    view.SetStatusText(QStringLiteral("正在搜索:  ") + c.Province + QStringLiteral(" - ") + c.City);
    const QString url = GetSearchUrl(FEnv.Settings.BaseUrl, c, c.Province, c.City, FPageIdx, mode);
    const QStringList entries =
        FSource->Read({{FSweep.Id(), FSweep.CityIndex(), FPageIdx}, url}, FStop);
    view.SetStatusItem(StatusPageItem, QString::number(FPageIdx));
    FNowCount = static_cast<int>(entries.size());
    if (entries.isEmpty()) {
        FSweep.PageDone(CurrentTableName, FPageIdx, 0);
        result = PageEmpty;
        return;
    }
    view.SetStatusText(QStringLiteral("正在处理 %1 个信息...").arg(FNowCount));
    const qint64 skippedBefore = FSkipped;
    const QList<TUserRecord> records = PageRecords(entries, switches.SkipKnown);
    const int skipped = static_cast<int>(FSkipped - skippedBefore);
    const int count = static_cast<int>(records.size());
    const bool stored = FEnv.Db.Opened();
    if (stored)
        StorePage(records);
    // Rows are kept out of the list only when the database has them.
    const bool notShowNode = switches.NotShowNode && stored;
    for (const TUserRecord& record : records)
        AddUserData(record, notShowNode, stored);
    FSweep.PageDone(CurrentTableName, FPageIdx, count);
    if (notShowNode) {
        // Records, as the list would count them: an entry that gave none is not one.
        FDataAllCount += count;
        view.SetStatusItem(StatusCountItem, QString::number(FDataAllCount));
    } else {
        view.SetStatusItem(StatusCountItem, QString::number(view.ResultRowCount()));
    }
    if (switches.SkipKnown && skipped > 0)
        view.SetStatusText(QStringLiteral("本页跳过 %1 个数据库中已有的用户, 共跳过 %2 个.")
                               .arg(skipped)
                               .arg(FSkipped.load()));
    result = PageRead;
    if (const QString pace = FSource->PaceText(); !pace.isEmpty())
        view.SetPace(pace);
    ShowProgress(switches.AllCity, c.City);
    if (switches.Sleep && FPageIdx < FSweep.PageCount())
        PauseBetweenPages(FStop, [&view](const QString& text) { view.SetStatusText(text); });
}

// The page's members as records, in page order; with skipKnown, members the city's table
// already holds (or the page listed before) are left out and counted.
QList<TUserRecord> TSearchRun::PageRecords(const QStringList& entries, bool skipKnown) {
    QList<TUserRecord> records =
        EntryRecords(entries, FEnv.GetUsername, FEnv.Settings.BaseUrl, FEnv.Settings.MailDomain);
    if (skipKnown && FEnv.Db.Opened())
        FSkipped += LeaveOutKnown(FEnv.Db, CurrentTableName, records);
    return records;
}

void TSearchRun::ShowProgress(bool allCities, const QString& city) {
    if (allCities)
        FEnv.View.SetProgress(FSweep.Progress(city, FPageIdx, FSkipped));
}

// The page's rows in one transaction, noted in the ledger first: after a crash the ledger
// tells whether they got there. Listed only once stored, so the list never shows a row
// the database lacks.
void TSearchRun::StorePage(const QList<TUserRecord>& records) {
    if (records.isEmpty())
        return;
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (const TUserRecord& record : records)
        rows << record.Values();
    FSweep.BeginPage(CurrentTableName, FPageIdx, FFile, rows);
    FEnv.Db.InsertPage(CurrentTableName, rows);
    FStored += rows.size();
}

void TSearchRun::AddUserData(const TUserRecord& record, bool notShowNode, bool stored) {
    if (!notShowNode)
        FEnv.View.AddResultRow(record);
    if (stored)
        FEnv.View.SetStatusText(record.Username + QStringLiteral(" 已写入表 - ") +
                                CurrentTableName + QLatin1Char('.'));
}

QString TSearchRun::FailureEndText() {
    return QStringLiteral("%1 页读取失败, 搜索已停止.").arg(FailuresToStop);
}

void TSearchRun::FindThreadTerminate() {
    ISearchView& view = FEnv.View;
    FTag = 0;
    FStopRequested = false;
    FAbandoned = false;
    view.SetSearchGroupsEnabled(true);
    view.SetStatusText(QString());
    view.SetStatusItem(StatusPageItem, QStringLiteral("0"));
    FStop = true;
    if (view.Switches().AllCity)
        view.SetProgress({});
    // The database first: its Close may give the file its own journal mode back and tell
    // the ledger so; on the window's thread again, a lock is not waited for long.
    FSweep.SetBusyTimeout(TResultDatabase::ShortBusyTimeoutMs);
    // Told once, with the fault that ended the run if there was one: a file left in the
    // write-ahead log is given its own mode back at the next clean close.
    if (const std::exception_ptr fault = CloseRunDatabase(FEnv.Db); fault && FRunError.isEmpty())
        FRunError = RunFaultText(fault, FDatabaseName);
    FSweep.LetGo();
    // A run the failure rule ended says so: the pages it did not ask for are missing.
    QString ended = FEndedByFailures ? FailureEndText() : QStringLiteral("搜索已停止.");
    if (FSkipped > 0)
        ended += QStringLiteral(" 跳过数据库中已有的用户 %1 个.").arg(FSkipped.load());
    view.SetStatusText(ended);
    if (!FRunError.isEmpty()) {
        view.SetStatusText(FRunError);
        view.ShowError(FRunError);
    }
    if (OnEnded)
        OnEnded();
}
