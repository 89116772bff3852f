#pragma once

#include "search/FindThread.h"
#include "search/HttpCli.h"
#include "search/SearchView.h"
#include "search/ShutDown.h"
#include "search/SystemSettings.h"

#include <QString>

#include <atomic>
#include <functional>

class TResultDatabase;

// What a run works with; everything outlives the run.
struct TSearchEnvironment {
    ISearchView& View;
    IHttpGetter& Http;
    std::function<QString(const QString&)> GetUsername; // token -> account name
    TResultDatabase& Db;
    IShutDown& ShutDown;
    TSystemSettings Settings;
    QString ProgramFolder; // with a trailing separator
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
    // ends within a second, and an all-cities run still powers off when asked to.
    void RequestStop() { FStop = true; }
    // Ends the run as RequestStop does but never powers the computer off: the user is
    // closing the program, not finishing the sweep. Safe from a signal handler.
    void Abandon() {
        FAbandoned = true;
        FStop = true;
    }

    bool Active() const { return FTag == RunActiveTag; }
    // The failure rule ended the last run.
    bool EndedByFailures() const { return FEndedByFailures; }
    // Waits for the body to return and runs the end event (closing the window).
    void WaitForEnd() { FindThread.WaitFor(); }

    // The table that receives the rows: the city the run is searching (in a name search,
    // the city list's text), set afresh by every database-writing run.
    QString CurrentTableName;
    // The error that ended the last run early (a table that could not be made); empty
    // when none did.
    QString RunError() const { return FRunError; }

    std::function<void()> OnEnded; // after the end event

    static constexpr int RunActiveTag = 101;

    // Page result codes.
    enum : int { PageNone = 0, PageRead = 1, PageFailed = 3, PageEmpty = 4 };

    // The countdown text of a pause: whole seconds left, modulo 60, two digits.
    static QString SleepTimeText(int millisecondsLeft);

    // The database file a run opens: the path when it names an existing file, else
    // "Data/Data.db3" in the program's folder.
    static QString DatabaseFile(const QString& path, const QString& programFolder);

private:
    void FindThreadStart();
    void FindThreadExecute();
    void FindThreadTerminate();
    void SearchAllCities();
    int SearchPages(int mode, int startPosition);
    void ProcessPage(int mode, int& result);
    void AddUserData(const QString& token, const QString& nick, bool notShowNode);
    void SleepRandom();
    void ShowSleepTime(int millisecondsLeft);
    void CreateTableForCity(const QString& city);

    TSearchEnvironment FEnv;
    TFindThread FindThread;
    int FTag = 0;
    std::atomic<bool> FStop{true};
    std::atomic<bool> FEndedByFailures{false};
    std::atomic<bool> FAbandoned{false};
    QString FRunError; // written by the worker, read after it has ended
    int FPageIdx = 0;
    int FNowCount = 0;
    int FDataAllCount = 0;
};
