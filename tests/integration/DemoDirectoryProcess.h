#pragma once

// Starts quillon-demo-directory on a free loopback port (or the "--port" the arguments
// name, to stand in for an earlier server at its address) for one test and stops it again.
//
//     DemoDirectoryProcess server({QStringLiteral("--fail-pages"), QStringLiteral("2")});
//     QString base = server.baseUrl(); // "http://127.0.0.1:<port>/"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

class DemoDirectoryProcess {
public:
    explicit DemoDirectoryProcess(const QStringList& arguments = {}, int startTimeoutMs = 20000) {
        process_.setProgram(QStringLiteral(QUILLON_DEMO_DIRECTORY));
        process_.setArguments(arguments.contains(QStringLiteral("--port"))
                                  ? arguments
                                  : QStringList{QStringLiteral("--port"), QStringLiteral("0")} +
                                        arguments);
        // The server's own complaints (sanitizer reports included) show in the test log.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(startTimeoutMs))
            throw std::runtime_error("quillon-demo-directory did not start: " +
                                     process_.errorString().toStdString());
        while (!process_.canReadLine()) {
            if (process_.state() != QProcess::Running ||
                !process_.waitForReadyRead(startTimeoutMs)) {
                stop();
                throw std::runtime_error("quillon-demo-directory printed no base address");
            }
        }
        baseUrl_ = QString::fromUtf8(process_.readLine()).trimmed();
        port_ = static_cast<quint16>(QUrl(baseUrl_).port());
    }

    ~DemoDirectoryProcess() { stop(); }

    DemoDirectoryProcess(const DemoDirectoryProcess&) = delete;
    DemoDirectoryProcess& operator=(const DemoDirectoryProcess&) = delete;

    // "http://127.0.0.1:<port>/"
    QString baseUrl() const { return baseUrl_; }
    quint16 port() const { return port_; }

    // Ends the server with SIGTERM (SIGKILL when it does not go); its exit code, or -1
    // when it crashed or had to be killed.
    int stop() {
        if (process_.state() == QProcess::NotRunning)
            return exitCode();
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        return exitCode();
    }

private:
    int exitCode() const {
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QProcess process_;
    QString baseUrl_;
    quint16 port_ = 0;
};
