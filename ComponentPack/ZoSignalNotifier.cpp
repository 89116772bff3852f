/*
 * Turns a process signal into a call on the event loop: the handler writes one byte into a socket
 * pair, and a notifier on the other end reads it and runs the action. The pair is global because a
 * signal handler receives no object, and its first descriptor also tells whether an instance
 * exists.
 */
#include "ComponentPack/ZoSignalNotifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>
#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// The handler may only write(); the event loop reads the other end.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}

} // namespace
#endif

TZoSignalNotifier::TZoSignalNotifier(std::initializer_list<int> signalNumbers,
                                     std::function<void()> action, QObject* parent)
    : QObject(parent), FAction(std::move(action)), FSignals(signalNumbers) {
#ifndef _WIN32
    if (gSignalPipe[0] >= 0)
        throw std::logic_error("only one signal notifier may exist at a time");
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    FNotifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Takes one byte per activation; bytes still queued activate the notifier again, so two
        // signals run the action twice.
        [[maybe_unused]] const auto got = ::read(gSignalPipe[1], &byte, 1);
        if (FAction)
            FAction();
    });
    struct sigaction handler = {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (int number : FSignals)
        sigaction(number, &handler, nullptr);
#endif
}

TZoSignalNotifier::~TZoSignalNotifier() {
#ifndef _WIN32
    // Handlers go first: a signal after the close would write to a closed or reused descriptor.
    for (int number : FSignals)
        std::signal(number, SIG_DFL);
    delete FNotifier;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
#endif
}
