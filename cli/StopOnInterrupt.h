#pragma once

#include <functional>

// While alive, Ctrl-C (SIGINT) calls the stop action, and SIGTERM and SIGHUP (the session
// or the system ending the program) call the abandon action, instead of ending the
// process: the page under way ends, the database is closed. The actions must be
// async-signal-safe (raising atomic flags).
class StopOnInterrupt {
public:
    StopOnInterrupt(std::function<void()> stop, std::function<void()> abandon);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};
