#include "app/UiThreadSearchView.h"

#include <QThread>

#include <future>

TUiThreadSearchView::TUiThreadSearchView(ISearchView& inner, QObject* parent)
    : QObject(parent), FInner(inner) {}

bool TUiThreadSearchView::OnOwnerThread() const {
    return QThread::currentThread() == thread();
}

void TUiThreadSearchView::PostDrain() {
    if (FDrainPosted)
        return;
    FDrainPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { Drain(); }, Qt::QueuedConnection);
}

template <class R>
R TUiThreadSearchView::Read(std::function<R()> call, std::function<R(TState&)> detached) {
    if (OnOwnerThread()) {
        Drain();
        return call();
    }
    std::packaged_task<R()> task(std::move(call));
    std::future<R> answer = task.get_future();
    {
        std::lock_guard lock(FLock);
        if (FDetached)
            return detached(FState);
        FQueue.emplace_back([&task] { task(); });
        PostDrain();
    }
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
        if (detached)
            detached(FState);
        return;
    }
    FQueue.push_back(std::move(call));
    PostDrain();
}

void TUiThreadSearchView::Drain() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(FLock);
            batch.swap(FQueue);
            FDrainPosted = false;
        }
        if (batch.empty())
            return;
        for (const std::function<void()>& call : batch) {
            try {
                call();
            } catch (...) {
                // A queued write has no one to report to; a read's error travels in its task.
            }
        }
    }
}

void TUiThreadSearchView::Detach() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(FLock);
            if (FQueue.empty()) {
                // Plain reads of the controls: nothing here waits for another thread.
                FState.Conditions = FInner.Conditions();
                FState.Switches = FInner.Switches();
                FState.WriteToDatabase = FInner.WriteToDatabase();
                FState.DatabasePath = FInner.DatabasePath();
                FState.CityCount = FInner.CityCount();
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

int TUiThreadSearchView::SelectedCity() {
    return Read<int>([this] { return FInner.SelectedCity(); },
                     [](TState& s) { return s.SelectedCity; });
}

void TUiThreadSearchView::SelectCity(int index) {
    Write([this, index] { FInner.SelectCity(index); },
          [index](TState& s) { s.SelectedCity = index; });
}

void TUiThreadSearchView::SetStatusText(const QString& text) {
    Write([this, text] { FInner.SetStatusText(text); });
}

void TUiThreadSearchView::SetStatusItem(int item, const QString& text) {
    Write([this, item, text] { FInner.SetStatusItem(item, text); });
}

void TUiThreadSearchView::AddResultRow(const TUserRecord& record) {
    Write([this, record] { FInner.AddResultRow(record); }, [](TState& s) { ++s.RowCount; });
}

int TUiThreadSearchView::ResultRowCount() {
    return Read<int>([this] { return FInner.ResultRowCount(); },
                     [](TState& s) { return s.RowCount; });
}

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
