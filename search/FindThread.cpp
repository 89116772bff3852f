#include "search/FindThread.h"

TFindThread::TFindThread(QObject* parent) : QObject(parent) {}

TFindThread::~TFindThread() {
    if (FThread)
        FThread->wait();
}

bool TFindThread::Start() {
    if (FThread)
        return false;
    FStopRequested = false;
    if (OnStart)
        OnStart();
    FThread.reset(QThread::create([this] {
        try {
            if (OnExecute)
                OnExecute();
        } catch (...) {
            // The body's errors end the run as a Stop does; the terminate event follows.
        }
    }));
    const quint64 generation = ++FGeneration;
    connect(
        FThread.get(), &QThread::finished, this,
        [this, generation] {
            if (generation == FGeneration)
                Finish();
        },
        Qt::QueuedConnection);
    FThread->start();
    return true;
}

void TFindThread::WaitFor() {
    if (!FThread)
        return;
    FThread->wait();
    Finish();
}

void TFindThread::Finish() {
    // Reached twice when WaitFor ran the event before the queued signal arrived.
    if (!FThread)
        return;
    FThread->wait();
    FThread.reset();
    if (OnTerminate)
        OnTerminate();
}
