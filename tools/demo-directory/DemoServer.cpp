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
    : QObject(parent), options_(options), responder_(options), arrivals_(options.logTimes) {
    if (!options_.logRequests.isEmpty()) {
        log_.setFileName(options_.logRequests);
        if (!log_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error(QStringLiteral("cannot open request log %1: %2")
                                         .arg(options_.logRequests, log_.errorString())
                                         .toStdString());
    }
    if (options_.rateLimit.perSecond > 0)
        rateLimit_.emplace(options_.rateLimit, DemoRateLimit::Clock::now());
    connect(&server_, &QTcpServer::newConnection, this, &DemoServer::acceptConnections);
}

void DemoServer::listen(quint16 port) {
    server_.setListenBacklogSize(kListenBacklog);
    server_.setMaxPendingConnections(kListenBacklog);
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
    const auto arrived = std::chrono::system_clock::now();
    const bool complete = end >= 0 && end + 4 <= kMaxHeadBytes;
    const QByteArray head = complete ? received.left(end + 4) : received;
    logRequest(head);
    if (overRate()) {
        const DemoResponse response = DemoOverRateResponse();
        arrivals_.write(arrived, head, response);
        answer(socket, response, 0);
        return;
    }
    const QDateTime sent = QDateTime::currentDateTimeUtc().addMSecs(options_.delayMs);
    const DemoResponse response =
        complete ? responder_.respond(head, port(), tally_, sent) : DemoResponder::notice(400);
    arrivals_.write(arrived, head, response);
    answer(socket, response, options_.delayMs);
}

// A limiter in front of the directory turns a request away before the directory sees it:
// at once, and without counting it as one of the page's requests.
bool DemoServer::overRate() {
    return rateLimit_ && !rateLimit_->take(DemoRateLimit::Clock::now());
}

void DemoServer::answer(QTcpSocket* socket, const DemoResponse& response, int delayMs) {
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
    // A coarse timer may fire up to 5 % early, and a delay stands for a server that never
    // answers sooner.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, Qt::PreciseTimer, socket, send);
    else
        send();
}

void DemoServer::logRequest(const QByteArray& bytes) {
    if (!log_.isOpen())
        return;
    log_.write(bytes);
    log_.flush();
}
