// A signal that reaches quillon-cli while its run is starting, before the first page, is
// kept as surely as one in the middle of a page: the run ends before reading anything, and
// an abandoned all-cities run never powers off. The signals are sent the moment the
// program's handlers are in place, when the run has not begun yet.

#include "cli/CliMain.h"
#include "search/ShutDown.h"
#include "tests/integration/DemoDirectoryProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

qsizetype RequestCount(const QString& log) {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("GET ") : 0;
}

struct CountingShutDown final : IShutDown {
    std::atomic<int> Calls{0};
    void ShutDown() override { ++Calls; }
};

// The handler this process has for the signal now.
void (*HandlerOf(int number))(int) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

// In-process: the signal is raised from another thread as soon as the command's handler
// replaces the one this process had, that is while the command is still starting its run.
TEST(SignalAtStart, InProcessTheRunEndsBeforeItsFirstPageAndOnlyCtrlCPowersOff) {
    const struct {
        const char* what;
        int signal;
        int shutDowns;
    } cases[] = {{"SIGINT", SIGINT, 1}, {"SIGTERM", SIGTERM, 0}, {"SIGHUP", SIGHUP, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.log"));
        const QString db = dir.filePath(QStringLiteral("run.db3"));
        // Each page takes a while, so a signal lost at the start shows as pages read.
        DemoDirectoryProcess server({U("--log-requests"), log, U("--delay-ms"), U("200")});
        CountingShutDown shutDown;
        const auto before = HandlerOf(c.signal);
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (HandlerOf(c.signal) != before) {
                    ::kill(::getpid(), c.signal);
                    sent = true;
                    return;
                }
                std::this_thread::yield();
            }
        });
        const std::vector<std::string> args = {"quillon-cli",  "search",
                                               "--base-url",   server.baseUrl().toStdString(),
                                               "--pages",      "1",
                                               "--all-cities", "--shutdown",
                                               "--db",         db.toStdString()};
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, &shutDown);
        sender.join();
        ASSERT_TRUE(sent);
        EXPECT_EQ(status, 0) << err.str();
        EXPECT_LE(RequestCount(log), 1);
        EXPECT_NE(out.str().find("搜索已停止. 读取 0 页"), std::string::npos) << out.str();
        EXPECT_EQ(shutDown.Calls, c.shutDowns);
    }
}

// The signals this process catches, from /proc/<pid>/status; none once it is gone.
std::optional<quint64> CaughtSignals(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return std::nullopt;
}

quint64 Bit(int number) {
    return quint64{1} << (number - 1);
}

// A real quillon-cli, signalled from 0 to 30 ms after its handlers are installed, again
// and again: every run ends promptly, normally, having read no page. Every page stalls, so
// a run that lost its signal would still be waiting for its first page.
TEST(SignalAtStart, ARealProcessKeepsEverySignalFromTheMomentItsHandlersAreInstalled) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server({U("--log-requests"), log, U("--stall-pages"), U("all")});
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    const std::chrono::microseconds delays[] = {0us, 0us, 100us, 300us, 1ms, 3ms, 10ms, 30ms};
    const quint64 handled = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP);
    const int trials = 30;
    for (int trial = 0; trial < trials && !HasFailure(); ++trial) {
        const int number = numbers[trial % 3];
        const auto delay = delays[trial % std::size(delays)];
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", signal " << number << " after "
                                        << delay.count() << " us");
        QProcess cli;
        cli.start(QStringLiteral(QUILLON_CLI),
                  {U("search"), U("--base-url"), server.baseUrl(), U("--pages"), U("3"),
                   U("--timeout"), U("60"), U("--db"),
                   dir.filePath(QStringLiteral("run%1.db3").arg(trial))});
        ASSERT_TRUE(cli.waitForStarted());
        const qint64 pid = cli.processId();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::optional<quint64> caught;
        while ((caught = CaughtSignals(pid)) && (*caught & handled) != handled &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20us);
        ASSERT_TRUE(caught && (*caught & handled) == handled) << "the handlers never came";
        std::this_thread::sleep_for(delay);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), number), 0);
        const bool ended = cli.waitForFinished(10000);
        if (!ended) {
            cli.kill();
            cli.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the signal was lost: the run goes on";
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_NE(cli.readAllStandardOutput().indexOf("搜索已停止. 读取 0 页"), -1);
    }
    // At most the first page of each run was asked for (and dropped when the signal came).
    EXPECT_LE(RequestCount(log), trials);
}

} // namespace
