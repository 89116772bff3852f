#pragma once

#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoOptions.h"
#include "tools/demo-directory/DemoRequestTally.h"

#include <QByteArray>
#include <QDateTime>

struct DemoPageShape;

// One answer of the demo directory.
struct DemoResponse {
    int status = 200;
    QByteArray location;        // sent as a Location header when not empty
    QByteArray retryAfter;      // sent as a Retry-After header when not empty
    QByteArray charset = "GBK"; // of the Content-Type; empty: none named
    QByteArray body;
    bool stall = false;     // send the head, then nothing more
    bool trickle = false;   // send the head, then the body one byte at a time, slowly
    bool truncated = false; // announce the whole body, send its first half, close
    bool reset = false;     // send nothing, reset the connection

    // Status line and headers, up to and including the empty line; the Content-Length is
    // always the whole body's.
    QByteArray head() const;
    // The body bytes that go out after the head.
    QByteArray bodySent() const { return truncated ? body.left(body.size() / 2) : body; }
};

QByteArray DemoReasonPhrase(int status);

// The IMF-fixdate of an instant: "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray DemoHttpDate(const QDateTime& when);

// Decides the answer to a request head; all it remembers of earlier requests is in the
// tally it is handed, so the server only moves bytes.
class DemoResponder {
public:
    explicit DemoResponder(const DemoOptions& options);

    // port: the server's own, for the absolute addresses of redirects. tally: every page
    // request is counted there (redirect hops are not). now: when the answer goes out.
    DemoResponse respond(const QByteArray& requestHead, quint16 port, DemoRequestTally& tally,
                         const QDateTime& now) const;

    static DemoResponse notice(int status);

private:
    DemoResponse page(const DemoQuery& query, int earlierRequests, const QDateTime& now) const;
    static DemoResponse busy(const DemoBusyPage& busy, const QDateTime& now);
    bool truncates(int index, int earlierRequests) const;
    void labelUtf8(DemoResponse& response, DemoPageShape& shape) const;

    DemoOptions options_;
    DemoDirectory directory_;
};
