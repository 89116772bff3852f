#pragma once

#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoOptions.h"

#include <QByteArray>

// One answer of the demo directory.
struct DemoResponse {
    int status = 200;
    QByteArray location; // sent as a Location header when not empty
    QByteArray body;
    bool stall = false;   // send the head, then nothing more
    bool trickle = false; // send the head, then the body one byte a second

    // Status line and headers, up to and including the empty line.
    QByteArray head() const;
};

QByteArray DemoReasonPhrase(int status);

// Decides the answer to a request head; pure, so the server only moves bytes.
class DemoResponder {
public:
    explicit DemoResponder(const DemoOptions& options);

    // port: the server's own, for the absolute addresses of redirects.
    DemoResponse respond(const QByteArray& requestHead, quint16 port) const;

    static DemoResponse notice(int status);

private:
    DemoResponse page(const DemoQuery& query) const;

    DemoOptions options_;
    DemoDirectory directory_;
};
