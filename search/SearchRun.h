#pragma once

#include "search/FindThread.h"
#include "search/HttpCli.h"
#include "search/RunSweep.h"
#include "search/SearchView.h"
#include "search/ShutDown.h"
#include "search/SystemSettings.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class IResultStore;
class IPageSource;
class TResultDatabase;

// What a run works with; everything outlives the run.
struct TSearchEnvironment {
    ISearchView& View;
    IHttpGetter& Http;
    std::function<QString(const QString&)> GetUsername; // token -> account name
    IResultStore& Db; // a run with a sweep ledger needs an SQLite file (TResultDatabase)
    IShutDown& ShutDown;
    TSystemSettings Settings;
    QString ProgramFolder;                // with a trailing separator
    std::chrono::seconds IdleTimeout{30}; // of a page request with several in flight
};

// One search run at a time: Start checks the conditions and sets the worker going, the
// worker reads page after page, Stop and the failure rule end it, the end event closes the
// database. Runs on the owner's thread except for the execute event and what it calls.
class TSearchRun {
public:
    explicit TSearchRun(TSearchEnvironment env);
    ~TSearchRun();
    TSearchRun(const TSearchRun&) = delete;
    TSearchRun& operator=(const TSearchRun&) = delete;

    void Btn_StartClick();
    void Btn_StopClick();
    // Raises the stop request from any thread or a signal handler, as Stop does: the run
    // ends within a second, and an all-cities run still powers off when asked to. A request
    // raised while no run is going (a signal while the run is starting) holds for the next
    // run, which then ends before its first page.
    void RequestStop() {
        FStopRequested = true;
        FStop = true;
    }
    // Ends the run as RequestStop does but never powers the computer off: the user is
    // closing the program, not finishing the sweep. Safe from a signal handler.
    void Abandon() {
        FAbandoned = true;
        RequestStop();
    }

    bool Active() const { return FTag == RunActiveTag; }
    // The stop request is raised (or no run is going).
    bool Stopping() const { return FStop; }
    // The failure rule ended the last run.
    bool EndedByFailures() const { return FEndedByFailures; }
    // Waits for the body to return and runs the end event (closing the window).
    void WaitForEnd() { FindThread.WaitFor(); }

    // The table that receives the rows: the city the run is searching (in a name search,
    // the city list's text), set afresh by every database-writing run.
    QString CurrentTableName;
    // The error that ended the last run early (a database fault: a table that could not be
    // made or used, a write that failed); empty when none did.
    QString RunError() const { return FRunError; }
    // Rows the last run stored in the database.
    qint64 StoredCount() const { return FStored; }
    // Start only continues an interrupted sweep: a sweep of these conditions with every
    // page done is not begun again, and NothingToContinue says so.
    bool ContinueOnly = false;
    bool NothingToContinue() const { return FSweep.NothingToContinue(); }
    // The interrupted sweep of these conditions is found whatever page count the run is
    // set to (the window's page box does not restore every count); continuing it keeps
    // the sweep's own page count.
    bool ResumeAnyPageCount = false;
    // Members of the last run left out because the city's table already held them.
    qint64 SkippedCount() const { return FSkipped; }
    // Where the last run continued an interrupted sweep; none when it started afresh.
    std::optional<TUnfinishedSweep> ResumedFrom() const { return FSweep.ResumedFrom(); }

    std::function<void()> OnEnded; // after the end event

    static constexpr int RunActiveTag = 101;

    // Page result codes.
    enum : int { PageNone = 0, PageRead = 1, PageFailed = 3, PageEmpty = 4 };

    // Failed pages that end a single-city run, and the status text it ends on.
    static constexpr int FailuresToStop = 3;
    static QString FailureEndText();

private:
    void FindThreadStart();
    void FindThreadExecute();
    void FindThreadTerminate();
    void SearchAllCities();
    int SearchPages(int mode, int startPosition);
    void ProcessPage(int mode, int& result);
    bool PrepareSweep(const TSearchConditions& c);
    void LetGoOfFailedStart();
    QList<TUserRecord> PageRecords(const QStringList& entries, bool skipKnown);
    void AddUserData(const TUserRecord& record, bool notShowNode, bool stored);
    void StorePage(const QList<TUserRecord>& records);
    QStringList RunCities();
    void CompletePagesUnderWay();
    void ShowProgress(bool allCities, const QString& city);
    void CreateTableForCity(const QString& city);

    void PlanPages(int mode, int startPosition);

    TSearchEnvironment FEnv;
    std::unique_ptr<IPageSource> FSource; // made and used on the worker thread
    TResultDatabase* FFile;               // the result store when it is an SQLite file
    TFindThread FindThread;
    int FTag = 0;
    std::atomic<bool> FStop{true};
    std::atomic<bool> FEndedByFailures{false};
    std::atomic<bool> FAbandoned{false};
    std::atomic<bool> FStopRequested{false}; // RequestStop or Abandon, until the run's end
    QString FRunError;                       // written by the worker, read after it has ended
    int FPageIdx = 0;
    int FNowCount = 0;
    int FDataAllCount = 0;

    TRunSweep FSweep;
    QString FDatabaseName; // as the user knows it: a path, or a URI without its password
    std::atomic<qint64> FStored{0};
    std::atomic<qint64> FSkipped{0};
};
