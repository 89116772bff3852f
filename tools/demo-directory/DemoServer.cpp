#include "tools/demo-directory/DemoServer.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <memory>
#include <stdexcept>

namespace {

// Drops the connection the way a crashing server does: a zero linger time makes the close
// send a reset instead of the orderly end.
void ResetConnection(QTcpSocket* socket) {
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
#ifdef Q_OS_WIN
    ::setsockopt(static_cast<SOCKET>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&hard), sizeof hard);
#else
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
#endif
    socket->abort();
}

} // namespace

DemoServer::DemoServer(const DemoOptions& options, QObject* parent)
    : QObject(parent), options_(options), responder_(options) {
    if (!options_.logRequests.isEmpty()) {
        log_.setFileName(options_.logRequests);
        if (!log_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error(QStringLiteral("cannot open request log %1: %2")
                                         .arg(options_.logRequests, log_.errorString())
                                         .toStdString());
    }
    connect(&server_, &QTcpServer::newConnection, this, &DemoServer::acceptConnections);
}

void DemoServer::listen(quint16 port) {
    if (!server_.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                                     .arg(port)
                                     .arg(server_.errorString())
                                     .toStdString());
}

QString DemoServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void DemoServer::acceptConnections() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, received] { readRequest(socket, received); });
    }
}

void DemoServer::readRequest(QTcpSocket* socket, std::shared_ptr<QByteArray> buffer) {
    QByteArray& received = *buffer;
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0 && received.size() <= kMaxHeadBytes)
        return;
    // One request per connection: whatever comes later is not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (end < 0 || end + 4 > kMaxHeadBytes) {
        logRequest(received);
        answer(socket, DemoResponder::notice(400));
        return;
    }
    const QByteArray head = received.left(end + 4);
    logRequest(head);
    const QDateTime sent = QDateTime::currentDateTimeUtc().addMSecs(options_.delayMs);
    answer(socket, responder_.respond(head, port(), tally_, sent));
}

void DemoServer::answer(QTcpSocket* socket, const DemoResponse& response) {
    auto send = [socket, response, trickleMs = options_.trickleMs] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (response.reset) {
            ResetConnection(socket);
            return;
        }
        socket->write(response.head());
        if (response.stall)
            return; // the client hangs up when it has waited enough
        const QByteArray body = response.bodySent();
        if (response.trickle) {
            // At the default of a byte a second, never slow enough for a low-speed limit of
            // one byte a second to end it.
            auto* timer = new QTimer(socket);
            timer->setTimerType(Qt::PreciseTimer);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*sent)++, 1));
            });
            timer->start(trickleMs);
            return;
        }
        // A truncated body ends here too: the client sees the close before the length
        // the head announced.
        socket->write(body);
        socket->disconnectFromHost();
    };
    if (options_.delayMs > 0)
        QTimer::singleShot(options_.delayMs, socket, send);
    else
        send();
}

void DemoServer::logRequest(const QByteArray& bytes) {
    if (!log_.isOpen())
        return;
    log_.write(bytes);
    log_.flush();
}
