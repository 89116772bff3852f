/*
 * Formats a request's arrival time, outcome and first line as text and appends it to a file. An
 * empty path leaves the file closed, and write then does nothing. The formatting is static and
 * uses no file, so it also works alone.
 */
#include "tools/demo-directory/DemoArrivalLog.h"

#include <stdexcept>

DemoArrivalLog::DemoArrivalLog(const QString& path) {
    if (path.isEmpty())
        return;
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("cannot open request time log %1: %2")
                                     .arg(path, file_.errorString())
                                     .toStdString());
}

QByteArray DemoArrivalLog::line(std::chrono::system_clock::time_point arrived,
                                const QByteArray& head, const DemoResponse& response) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(arrived.time_since_epoch()).count();
    // Padded to six digits: 42 microseconds must read .000042, not .42.
    QByteArray fraction = QByteArray::number(micros % 1000000);
    fraction.prepend(QByteArray(6 - fraction.size(), '0'));
    // A head without a line break is taken whole; a carriage return before the break is dropped.
    const qsizetype end = head.indexOf('\n');
    QByteArray requestLine = end < 0 ? head : head.left(end);
    if (requestLine.endsWith('\r'))
        requestLine.chop(1);
    return QByteArray::number(micros / 1000000) + '.' + fraction + ' ' +
           (response.reset ? QByteArray("-") : QByteArray::number(response.status)) + ' ' +
           requestLine + '\n';
}

void DemoArrivalLog::write(std::chrono::system_clock::time_point arrived, const QByteArray& head,
                           const DemoResponse& response) {
    if (!file_.isOpen())
        return;
    file_.write(line(arrived, head, response));
    // Hands the line over at once, so the log can be followed while the program runs.
    file_.flush();
}
