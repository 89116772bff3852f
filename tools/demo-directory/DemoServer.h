#pragma once

#include "tools/demo-directory/DemoOptions.h"
#include "tools/demo-directory/DemoRequestTally.h"
#include "tools/demo-directory/DemoResponder.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// The demo directory on 127.0.0.1: one request per connection, answered and closed,
// all on the thread's event loop.
class DemoServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    // Opens the request log (append) at once; throws std::runtime_error when it cannot.
    explicit DemoServer(const DemoOptions& options, QObject* parent = nullptr);

    // port 0 picks a free port; throws std::runtime_error when listening fails.
    void listen(quint16 port);

    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const;

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket, std::shared_ptr<QByteArray> buffer);
    void answer(QTcpSocket* socket, const DemoResponse& response);
    void logRequest(const QByteArray& bytes);

    DemoOptions options_;
    DemoResponder responder_;
    DemoRequestTally tally_;
    QTcpServer server_;
    QFile log_;
};
