#include "cli/StopOnInterrupt.h"

#include <csignal>

namespace {

std::function<void()> g_stop;

extern "C" void OnInterrupt(int) {
    if (g_stop)
        g_stop();
}

} // namespace

StopOnInterrupt::StopOnInterrupt(std::function<void()> stop) {
    g_stop = std::move(stop);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

StopOnInterrupt::~StopOnInterrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_stop = nullptr;
}
