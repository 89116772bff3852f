#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

// The worker of a search run: the start event runs on the calling thread, the execute
// event on a new worker thread, and the terminate event back on the thread that owns
// this object once the execute event has returned or thrown.
class TFindThread : public QObject {
    Q_OBJECT

public:
    explicit TFindThread(QObject* parent = nullptr);
    ~TFindThread() override;

    std::function<void()> OnStart;
    std::function<void()> OnExecute;
    std::function<void()> OnTerminate;

    // Does nothing and returns false while a worker exists. An exception from the start
    // event leaves no worker behind and reaches the caller.
    bool Start();
    bool Running() const { return FThread != nullptr; }
    // The terminate request; the body watches its own stop flag instead.
    void Stop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }
    // Blocks until the execute event has returned, then runs the terminate event at once.
    void WaitFor();

private:
    void Finish();

    std::unique_ptr<QThread> FThread;
    bool FStopRequested = false;
    quint64 FGeneration = 0; // tells a finished signal of an earlier worker apart
};
