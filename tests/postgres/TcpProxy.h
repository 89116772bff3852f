#pragma once

// A TCP relay on 127.0.0.1 in front of the test cluster, to break connections at chosen
// moments: what a client sends reaches the server, and the answer never comes back.

#include <QByteArray>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

class TcpProxy {
public:
    explicit TcpProxy(unsigned short targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    unsigned short Port() const { return FPort; }
    // The next time a client sends bytes holding the marker, they go on to the server, and
    // delayMs later the connection is cut before any answer is handed back.
    void CutAfter(const QByteArray& marker, int delayMs);
    int Cuts() const { return FCuts; }

private:
    void Accept();
    void Relay(int client);

    unsigned short FTargetPort;
    unsigned short FPort = 0;
    int FListener = -1;
    std::atomic<bool> FQuit{false};
    std::atomic<int> FCuts{0};
    std::mutex FLock;
    QByteArray FMarker;
    int FDelayMs = 0;
    std::list<std::thread> FRelays;
    std::thread FAcceptor;
};
