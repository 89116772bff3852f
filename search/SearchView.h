#pragma once

#include "search/SearchConditions.h"
#include "search/UserRecord.h"

#include <QString>
#include <QStringList>

// The run switches of the main window.
struct TRunSwitches {
    int PageCount = 5;
    bool AllCity = false;
    bool Sleep = false;
    bool NotShowNode = false; // database only: no list rows
    bool ShutDown = false;
    // Options dialog: wait out busy answers and dropped connections; leave out members
    // the city's table already holds.
    bool RetryBusy = true;
    bool SkipKnown = false;
    // Pages of the run in flight at once (1: one request at a time) and the cap on requests
    // per second (0: none). The random pause keeps a run to one page at a time.
    int Parallel = 1;
    double MaxRate = 0;
};

// Where an all-cities sweep stands, for the status bar and the progress line.
struct TSweepProgress {
    int City = 0; // 1-based; 0: no sweep under way
    int CityCount = 0;
    QString CityName;
    int Page = 0; // 1-based
    int PageCount = 0;
    qint64 Rows = 0;      // rows of the sweep so far, earlier runs of a resumed sweep included
    qint64 Skipped = 0;   // members left out as already known
    int SecondsLeft = -1; // -1: no estimate yet
};

// What a search run needs of the main window's controls. The window carries every call
// made from the worker thread to its own thread, in the order issued; quillon-cli
// answers with plain values.
class ISearchView {
public:
    virtual ~ISearchView() = default;

    // Conditions as the controls show them now (province and city: current texts).
    virtual TSearchConditions Conditions() = 0;
    virtual TRunSwitches Switches() = 0;
    virtual void CheckSleep() = 0;
    virtual void SetSearchGroupsEnabled(bool enabled) = 0;

    // The options dialog: database writing switch and path field.
    virtual bool WriteToDatabase() = 0;
    virtual QString DatabasePath() = 0;

    // The city list of the chosen province.
    virtual int CityCount() = 0;
    virtual QStringList CityNames() = 0;
    virtual int SelectedCity() = 0; // -1: none
    virtual void SelectCity(int index) = 0;

    // Status bar: the message item, and items 3 (last page) and 5 (records found).
    // The page count of a continued sweep, which keeps its own.
    virtual void SetPageCount(int pages) { Q_UNUSED(pages); }

    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetStatusItem(int item, const QString& text) = 0;
    // An all-cities sweep's position; City 0 clears it at the end of the run.
    virtual void SetProgress(const TSweepProgress& progress) = 0;
    // With several pages in flight, how many are and the pages read per minute; empty at
    // the end of the run.
    virtual void SetPace(const QString& pace) { Q_UNUSED(pace); }

    // The result list.
    virtual void AddResultRow(const TUserRecord& record) = 0;
    virtual int ResultRowCount() = 0;

    virtual void ShowWarning(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // A yes/no question (continue an interrupted sweep?); true: yes.
    virtual bool AskQuestion(const QString& text) = 0;
    // Why a page failed (of the city, when the run names one); the status text only says
    // that one did.
    virtual void PageFailed(const QString& city, int page, const QString& reason) {
        Q_UNUSED(city);
        Q_UNUSED(page);
        Q_UNUSED(reason);
    }
};
