#pragma once

#include "ComponentPack/ZoSignalNotifier.h"

// Ends the application's event loop on SIGTERM or SIGINT, so the server shuts down
// through its destructors instead of dying mid-write.
class QuitOnSignal : public TZoSignalNotifier {
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
};
