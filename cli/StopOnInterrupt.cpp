/*
 * Routes process signals to two actions kept in globals, since a signal handler takes no context
 * of its own. One object at a time may therefore exist: a second would replace the actions of the
 * first, and destroying either clears both.
 */
#include "cli/StopOnInterrupt.h"

#include <csignal>

namespace {

std::function<void()> g_stop;
std::function<void()> g_abandon;

extern "C" void OnInterrupt(int) {
    if (g_stop)
        g_stop();
}

extern "C" void OnTerminate(int) {
    if (g_abandon)
        g_abandon();
}

} // namespace

StopOnInterrupt::StopOnInterrupt(std::function<void()> stop, std::function<void()> abandon) {
    // The actions are stored before the handlers are installed, so a signal arriving in between
    // finds them complete.
    g_stop = std::move(stop);
    g_abandon = std::move(abandon);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGHUP, OnTerminate);
}

StopOnInterrupt::~StopOnInterrupt() {
    // The reverse order of the constructor: default handling returns first, and then the actions
    // are cleared, when the handlers no longer call them.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    g_stop = nullptr;
    g_abandon = nullptr;
}
