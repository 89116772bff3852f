/*
 * Accepts TCP connections on a loopback port and relays bytes both ways to the target port, until
 * an armed marker in a client's bytes starts a timed cut. The constructor opens the listener and
 * starts one accepting thread, which starts one relaying thread for each accepted client. The
 * threads share the quit flag, the cut counter and, under the lock, the marker with its delay. The
 * destructor ends and joins them before the listening socket is closed.
 */
#include "TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool SendAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // A send may take only part of the data, so the loop resumes after the bytes taken.
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(unsigned short targetPort) : FTargetPort(targetPort) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (FListener < 0 ||
        ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 16) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
    // Started last, because the new thread reads FListener at once and Port() must already hold
    // the number the kernel chose for port 0.
    FAcceptor = std::thread([this] { Accept(); });
}

TcpProxy::~TcpProxy() {
    FQuit = true;
    // The acceptor is joined first: it appends to FRelays without a lock, so the list may be
    // walked only once that thread has ended.
    FAcceptor.join();
    for (std::thread& relay : FRelays)
        relay.join();
    ::close(FListener);
}

void TcpProxy::CutAfter(const QByteArray& marker, int delayMs) {
    std::lock_guard lock(FLock);
    FMarker = marker;
    FDelayMs = delayMs;
}

void TcpProxy::Accept() {
    while (!FQuit) {
        pollfd listener{FListener, POLLIN, 0};
        // The 50 ms timeout lets the loop notice FQuit when nobody connects.
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int client = ::accept(FListener, nullptr, nullptr);
        if (client >= 0)
            FRelays.emplace_back([this, client] { Relay(client); });
    }
}

void TcpProxy::Relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = Loopback(FTargetPort);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    QByteArray tail; // the client's last bytes, too few to hold a whole marker
    char buffer[16384];
    bool open = true;
    // Once the marker went by: the client's bytes still go on (the rest of its message),
    // the server's answers no longer come back, and at this time the connection is cut.
    std::optional<std::chrono::steady_clock::time_point> cutAt;
    while (open && !FQuit) {
        if (cutAt && std::chrono::steady_clock::now() >= *cutAt) {
            ++FCuts;
            break;
        }
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, cutAt ? 1 : 2, 20) <= 0)
            continue;
        // The bound is read again on each pass: once the client's bytes set cutAt, a server answer
        // already reported by the same poll is left unread.
        for (int i = 0; i < (cutAt ? 1 : 2) && open; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = ends[i].fd;
            const int to = from == client ? server : client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(to, buffer, got)) {
                open = false;
                break;
            }
            if (from != client || cutAt)
                continue;
            // A marker across two reads is found; one sent before it was asked for is not.
            const QByteArray seen = tail + QByteArray(buffer, static_cast<qsizetype>(got));
            std::lock_guard lock(FLock);
            if (!FMarker.isEmpty() && seen.contains(FMarker)) {
                cutAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(FDelayMs);
                FMarker.clear();
            }
            // With the marker "COMMIT", five bytes are kept, so "COM" in one read and "MIT" in the
            // next still join. A marker just cleared has size 0, and the maximum turns -1 into an
            // empty tail.
            tail = seen.right(std::max<qsizetype>(0, FMarker.size() - 1));
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}
