#pragma once

// Reads the demo directory's --log-times file: one request a line, as it arrived.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

struct LoggedArrival {
    double seconds = 0;     // since the epoch
    QByteArray status;      // "200", "429", ... or "-" for a reset
    QByteArray requestLine; // "GET /findFriend.do?... HTTP/1.0"
};

inline QList<LoggedArrival> LoggedArrivals(const QString& path) {
    QFile f(path);
    QList<LoggedArrival> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = line.indexOf(' ', first + 1);
        if (first < 0 || second < 0)
            continue;
        out << LoggedArrival{line.left(first).toDouble(), line.mid(first + 1, second - first - 1),
                             line.mid(second + 1)};
    }
    return out;
}
