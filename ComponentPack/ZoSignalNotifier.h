#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>

class QSocketNotifier;

// Runs an action on the event loop's thread when one of the given process signals
// arrives (SIGTERM from the session ending, say), so the program can end through its
// own close path instead of dying mid-write. One instance at a time; the signals get
// their default handling back when it goes. Does nothing where there are no such signals.
class TZoSignalNotifier : public QObject {
    Q_OBJECT

public:
    TZoSignalNotifier(std::initializer_list<int> signalNumbers, std::function<void()> action,
                      QObject* parent = nullptr);
    ~TZoSignalNotifier() override;

private:
    QSocketNotifier* FNotifier = nullptr;
    std::function<void()> FAction;
    QList<int> FSignals;
};
