#pragma once

#include "tools/demo-directory/DemoMembers.h"

#include <QByteArray>
#include <QByteArrayView>

// The request line of one request, split up.
struct DemoRequest {
    QByteArray method;
    QByteArray path;  // the target before "?"
    QByteArray query; // the target after "?", as received
    QByteArray version;
};

// Reads the request line of a request head; throws std::invalid_argument when it is not
// "METHOD SP TARGET SP HTTP/x.y".
DemoRequest ParseDemoRequest(const QByteArray& head);

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays as it is.
QByteArray DemoPercentDecode(QByteArrayView text);

// The page request's keys: province and city are UTF-8, the name is GBK. Throws
// std::invalid_argument when index is not a positive number or type is not 5 or 6.
DemoQuery ParseDemoQuery(const QByteArray& query);
