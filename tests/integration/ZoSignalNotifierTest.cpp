// A signal reaches the program's own close path through the event loop; after the
// notifier is gone the signal's default handling is back.

#include "ComponentPack/ZoSignalNotifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(ZoSignalNotifier, RunsItsActionOnTheEventLoopForEachGivenSignal) {
    for (int number : {SIGTERM, SIGHUP}) {
        int calls = 0;
        {
            TZoSignalNotifier notifier({SIGTERM, SIGHUP}, [&calls] { ++calls; });
            ASSERT_EQ(std::raise(number), 0);
            EXPECT_EQ(calls, 0); // not inside the handler: on the loop's next turn
            QElapsedTimer timer;
            timer.start();
            while (calls == 0 && timer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(calls, 1) << number;
        }
        struct sigaction current = {};
        sigaction(number, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << number;
    }
}

} // namespace
