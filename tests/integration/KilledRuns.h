#pragma once

// Kills quillon-cli runs at chosen points, for the tests of what --resume makes of them.

#include "tests/integration/LoggedArrivals.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <thread>

// Runs quillon-cli with `args` (and --resume from the second run on) and kills it (SIGKILL)
// once `more` requests past those already logged in `times` came in, for each count. Later
// kills come after more pages were asked for: each lands at another point of a run.
inline void KillRunsAfterArrivals(const QStringList& args, const QString& times,
                                  std::initializer_list<int> counts) {
    using namespace std::chrono_literals;
    for (const int more : counts) {
        SCOPED_TRACE(more);
        const qsizetype before = LoggedArrivals(times).size();
        QProcess cli;
        cli.start(QStringLiteral(QUILLON_CLI),
                  before == 0 ? args : args + QStringList{QStringLiteral("--resume")});
        ASSERT_TRUE(cli.waitForStarted());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (LoggedArrivals(times).size() < before + more &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        cli.kill();
        ASSERT_TRUE(cli.waitForFinished(10000));
    }
}
