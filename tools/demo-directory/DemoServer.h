#pragma once

#include "tools/demo-directory/DemoArrivalLog.h"
#include "tools/demo-directory/DemoOptions.h"
#include "tools/demo-directory/DemoRateLimit.h"
#include "tools/demo-directory/DemoRequestTally.h"
#include "tools/demo-directory/DemoResponder.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

// The demo directory on 127.0.0.1: one request per connection, answered and closed,
// all on the thread's event loop; a delayed answer waits on a timer, so any number of them
// overlap.
class DemoServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // Connections the kernel completes before they are taken: enough for a burst of many
    // clients at once, which a smaller queue would make wait for a SYN resend.
    static constexpr int kListenBacklog = 1024;

    // Opens the request log (append) at once; throws std::runtime_error when it cannot.
    explicit DemoServer(const DemoOptions& options, QObject* parent = nullptr);

    // port 0 picks a free port; throws std::runtime_error when listening fails.
    void listen(quint16 port);

    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const;

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket, std::shared_ptr<QByteArray> buffer);
    void answer(QTcpSocket* socket, const DemoResponse& response, int delayMs);
    void logRequest(const QByteArray& bytes);
    bool overRate();

    DemoOptions options_;
    DemoResponder responder_;
    DemoRequestTally tally_;
    QTcpServer server_;
    QFile log_;
    DemoArrivalLog arrivals_;
    std::optional<DemoRateLimit> rateLimit_;
};
