#pragma once

#include <functional>

// While alive, Ctrl-C (SIGINT) and SIGTERM call the stop action instead of ending the
// process, so the page under way finishes and the database is closed. The action must
// be async-signal-safe (raising an atomic flag).
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(std::function<void()> stop);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};
