#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop on SIGTERM or SIGINT, so the server shuts down
// through its destructors instead of dying mid-write.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};
