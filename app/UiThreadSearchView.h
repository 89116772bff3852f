#pragma once

#include "search/SearchView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>

// Carries the search run's calls from the worker thread to the thread that owns this
// object (the user-interface thread), where the window's own view answers them. All
// calls go through one queue, so they take effect in the order issued: writes are
// queued without waiting, reads wait for their answer. Calls made on the owner's thread
// run at once, after any calls still waiting.
//
// Detach() is for a window that is closing and must wait for the worker while blocked:
// from then on the worker's reads are answered from the state shown at that moment and
// its writes change no widget, so the worker can never wait for the blocked thread.
class TUiThreadSearchView final : public QObject, public ISearchView {
public:
    explicit TUiThreadSearchView(ISearchView& inner, QObject* parent = nullptr);

    TSearchConditions Conditions() override;
    TRunSwitches Switches() override;
    void CheckSleep() override;
    void SetSearchGroupsEnabled(bool enabled) override;
    bool WriteToDatabase() override;
    QString DatabasePath() override;
    int CityCount() override;
    QStringList CityNames() override;
    int SelectedCity() override;
    void SelectCity(int index) override;
    void SetPageCount(int pages) override;
    void SetStatusText(const QString& text) override;
    void SetStatusItem(int item, const QString& text) override;
    void SetProgress(const TSweepProgress& progress) override;
    void SetPace(const QString& pace) override;
    void AddResultRow(const TUserRecord& record) override;
    int ResultRowCount() override;
    void ShowWarning(const QString& text) override;
    void ShowError(const QString& text) override;
    bool AskQuestion(const QString& text) override;

    // Owner's thread: runs every call waiting in the queue.
    void Drain();

    // Calls carried by the event loop run for at most this long before the loop's own
    // work (timers, paints, input) gets a turn; then they go on from a zero timer. A
    // worker answered at once posts its next call within the same pass over the posted
    // events, so without this it could hold the thread for as long as it keeps asking.
    static constexpr int SliceMs = 5;

    // Owner's thread: answers what is waiting, then stops carrying calls (see above).
    void Detach();
    bool Detached() const;

private:
    struct TState {
        TSearchConditions Conditions;
        TRunSwitches Switches;
        bool WriteToDatabase = false;
        QString DatabasePath;
        int CityCount = 0;
        QStringList CityNames;
        int SelectedCity = -1;
        int RowCount = 0;
    };

    bool OnOwnerThread() const;
    void PostDrain();
    // Runs the waiting calls; bounded: within the slice, else resumed from the timer.
    void RunQueued(bool bounded);
    template <class R> R Read(std::function<R()> call, std::function<R(TState&)> detached);
    void Write(std::function<void()> call, std::function<void(TState&)> detached = {});

    ISearchView& FInner;
    mutable std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
    bool FDrainPosted = false; // a drain is posted or the resume timer runs
    bool FDetached = false;
    TState FState;
    QElapsedTimer FSlice; // since the calls started running in this turn of the loop
    QTimer FResume;
};
