/*
 * Turns each call of the search run into a closure that runs against FInner on the thread owning
 * this object. From another thread, Read queues its closure and blocks on a future, while Write
 * queues and returns. PostDrain keeps one wake-up pending for the queue, and RunQueued empties it
 * in order, completely for the owner's own calls and in slices of SliceMs for the event loop.
 * FLock guards the queue, both flags and FState, and is released before a queued call runs. After
 * Detach, other threads reach only FState.
 */
#include "app/UiThreadSearchView.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <future>
#include <iterator>

TUiThreadSearchView::TUiThreadSearchView(ISearchView& inner, QObject* parent)
    : QObject(parent), FInner(inner) {
    FResume.setSingleShot(true);
    FResume.setInterval(0);
    // A timer fires only once the pass over the posted events has ended.
    connect(&FResume, &QTimer::timeout, this, [this] {
        // Without this, a slice that had run out would still count as expired, and RunQueued would
        // only start the timer again.
        FSlice.invalidate();
        RunQueued(true);
    });
    // Each turn of the loop starts a fresh slice.
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread()))
        connect(loop, &QAbstractEventDispatcher::awake, this, [this] { FSlice.invalidate(); });
}

bool TUiThreadSearchView::OnOwnerThread() const {
    return QThread::currentThread() == thread();
}

// The caller holds FLock. However many calls arrive before the drain runs, one event is posted: 50
// rows written in a burst cost one wake-up.
void TUiThreadSearchView::PostDrain() {
    if (FDrainPosted)
        return;
    FDrainPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { RunQueued(true); }, Qt::QueuedConnection);
}

template <class R>
R TUiThreadSearchView::Read(std::function<R()> call, std::function<R(TState&)> detached) {
    if (OnOwnerThread()) {
        Drain();
        return call();
    }
    // The task stores an exception thrown by the call, so get() rethrows it in the asking thread.
    std::packaged_task<R()> task(std::move(call));
    std::future<R> answer = task.get_future();
    {
        std::lock_guard lock(FLock);
        // Tested under the same lock as the queueing: Detach sets the flag only while the queue is
        // empty, so no read can slip in behind it and wait forever.
        if (FDetached)
            return detached(FState);
        // Capturing the local task by reference works because this function stays in get() until
        // the task has delivered its answer. A packaged_task cannot be copied, so std::function
        // could not hold it directly.
        FQueue.emplace_back([&task] { task(); });
        PostDrain();
    }
    // The lock is released by now; RunQueued needs it to fetch this very call.
    return answer.get();
}

void TUiThreadSearchView::Write(std::function<void()> call, std::function<void(TState&)> detached) {
    if (OnOwnerThread()) {
        Drain();
        call();
        return;
    }
    std::lock_guard lock(FLock);
    if (FDetached) {
        // Writes that leave no trace in FState pass no second function, and calling an empty
        // std::function would throw.
        if (detached)
            detached(FState);
        return;
    }
    FQueue.push_back(std::move(call));
    PostDrain();
}

void TUiThreadSearchView::Drain() {
    RunQueued(false);
}

void TUiThreadSearchView::RunQueued(bool bounded) {
    if (bounded) {
        if (!FSlice.isValid())
            FSlice.start();
        if (FSlice.hasExpired(SliceMs)) {
            // Still marked as posted: calls queued meanwhile wait for the timer.
            FResume.start();
            return;
        }
    }
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(FLock);
            // Taking the whole queue lets the calls run without the lock, so other threads can go
            // on queueing meanwhile.
            batch.swap(FQueue);
            // A call queued from now on posts its own drain.
            FDrainPosted = false;
        }
        while (!batch.empty()) {
            try {
                batch.front()();
            } catch (...) {
                // A queued write has no one to report to; a read's error travels in its task.
            }
            batch.pop_front();
            if (bounded && !batch.empty() && FSlice.hasExpired(SliceMs)) {
                // The rest goes first once the loop has had its turn.
                std::lock_guard lock(FLock);
                // Keeps the order of issue. With 30 calls left in the batch and 3 newly queued,
                // the 3 go behind the 30, and the swap makes all 33 the queue again.
                std::move(FQueue.begin(), FQueue.end(), std::back_inserter(batch));
                FQueue.swap(batch);
                // Stops PostDrain from posting an event for later calls, since the timer will
                // serve them.
                FDrainPosted = true;
                FResume.start();
                return;
            }
        }
        // On the owner's own call, what was waiting has run. From the loop, keep serving a
        // worker that asks again at once while the slice lasts; past it, the drain its
        // next call posts waits for the timer.
        if (!bounded || FSlice.hasExpired(SliceMs))
            return;
        std::lock_guard lock(FLock);
        // Calls found here are taken by the next round; the drain they posted then finds nothing
        // left to do.
        if (FQueue.empty())
            return;
    }
}

// Runs batches until the queue is seen empty under the lock. One round may not do: answering a
// read releases its thread, which can queue another call before the next look.
void TUiThreadSearchView::Detach() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(FLock);
            if (FQueue.empty()) {
                // Plain reads of the controls: nothing here waits for another thread.
                FState.Conditions = FInner.Conditions();
                // These go straight to FInner because the class's own Switches() would drain first
                // and lock FLock a second time, which std::mutex does not allow.
                FState.Switches = FInner.Switches();
                FState.WriteToDatabase = FInner.WriteToDatabase();
                FState.DatabasePath = FInner.DatabasePath();
                FState.CityCount = FInner.CityCount();
                FState.CityNames = FInner.CityNames();
                FState.SelectedCity = FInner.SelectedCity();
                FState.RowCount = FInner.ResultRowCount();
                FDetached = true;
                return;
            }
            batch.swap(FQueue);
        }
        for (const std::function<void()>& call : batch) {
            try {
                call();
            } catch (...) {
            }
        }
    }
}

bool TUiThreadSearchView::Detached() const {
    std::lock_guard lock(FLock);
    return FDetached;
}

TSearchConditions TUiThreadSearchView::Conditions() {
    return Read<TSearchConditions>([this] { return FInner.Conditions(); },
                                   [](TState& s) { return s.Conditions; });
}

TRunSwitches TUiThreadSearchView::Switches() {
    return Read<TRunSwitches>([this] { return FInner.Switches(); },
                              [](TState& s) { return s.Switches; });
}

// Once detached, the switch is set in the stored state, so a later Switches() still reports it.
void TUiThreadSearchView::CheckSleep() {
    Write([this] { FInner.CheckSleep(); }, [](TState& s) { s.Switches.Sleep = true; });
}

void TUiThreadSearchView::SetSearchGroupsEnabled(bool enabled) {
    Write([this, enabled] { FInner.SetSearchGroupsEnabled(enabled); });
}

bool TUiThreadSearchView::WriteToDatabase() {
    return Read<bool>([this] { return FInner.WriteToDatabase(); },
                      [](TState& s) { return s.WriteToDatabase; });
}

QString TUiThreadSearchView::DatabasePath() {
    return Read<QString>([this] { return FInner.DatabasePath(); },
                         [](TState& s) { return s.DatabasePath; });
}

int TUiThreadSearchView::CityCount() {
    return Read<int>([this] { return FInner.CityCount(); }, [](TState& s) { return s.CityCount; });
}

QStringList TUiThreadSearchView::CityNames() {
    return Read<QStringList>([this] { return FInner.CityNames(); },
                             [](TState& s) { return s.CityNames; });
}

int TUiThreadSearchView::SelectedCity() {
    return Read<int>([this] { return FInner.SelectedCity(); },
                     [](TState& s) { return s.SelectedCity; });
}

void TUiThreadSearchView::SelectCity(int index) {
    Write([this, index] { FInner.SelectCity(index); },
          [index](TState& s) { s.SelectedCity = index; });
}

void TUiThreadSearchView::SetPageCount(int pages) {
    Write([this, pages] { FInner.SetPageCount(pages); },
          [pages](TState& s) { s.Switches.PageCount = pages; });
}

void TUiThreadSearchView::SetStatusText(const QString& text) {
    Write([this, text] { FInner.SetStatusText(text); });
}

void TUiThreadSearchView::SetStatusItem(int item, const QString& text) {
    Write([this, item, text] { FInner.SetStatusItem(item, text); });
}

void TUiThreadSearchView::SetProgress(const TSweepProgress& progress) {
    Write([this, progress] { FInner.SetProgress(progress); });
}

void TUiThreadSearchView::SetPace(const QString& pace) {
    Write([this, pace] { FInner.SetPace(pace); });
}

// The closure holds its own copy of the record, as the caller may be gone when it runs. Once
// detached, only the count grows: 120 rows at that moment and 3 more added read back as 123.
void TUiThreadSearchView::AddResultRow(const TUserRecord& record) {
    Write([this, record] { FInner.AddResultRow(record); }, [](TState& s) { ++s.RowCount; });
}

int TUiThreadSearchView::ResultRowCount() {
    return Read<int>([this] { return FInner.ResultRowCount(); },
                     [](TState& s) { return s.RowCount; });
}

// Sent as a read so that the caller waits until FInner.ShowWarning returns; the bool is discarded.
// Once detached, it returns at once and shows nothing.
void TUiThreadSearchView::ShowWarning(const QString& text) {
    Read<bool>(
        [this, text] {
            FInner.ShowWarning(text);
            return true;
        },
        [](TState&) { return false; });
}

void TUiThreadSearchView::ShowError(const QString& text) {
    Read<bool>(
        [this, text] {
            FInner.ShowError(text);
            return true;
        },
        [](TState&) { return false; });
}

bool TUiThreadSearchView::AskQuestion(const QString& text) {
    // A closing window cannot be asked: the answer is no.
    return Read<bool>([this, text] { return FInner.AskQuestion(text); },
                      [](TState&) { return false; });
}
