#pragma once

#include "tools/demo-directory/DemoResponder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>

// "--log-times FILE": one line per request as it arrives, appended:
//     <seconds since the epoch, to the microsecond> <status, or - for a reset> <request line>
// e.g. "1765703780.123456 200 GET /findFriend.do?index=1&type=5&... HTTP/1.0". The raw log
// of --log-requests stays byte for byte what the clients sent.
class DemoArrivalLog {
public:
    // An empty path writes nothing. Throws std::runtime_error when the file cannot be opened.
    explicit DemoArrivalLog(const QString& path);

    void write(std::chrono::system_clock::time_point arrived, const QByteArray& head,
               const DemoResponse& response);

    static QByteArray line(std::chrono::system_clock::time_point arrived, const QByteArray& head,
                           const DemoResponse& response);

private:
    QFile file_;
};
