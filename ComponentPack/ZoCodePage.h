#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The legacy code page of the target systems (GBK, code page 936). Pages, stored
// text files, export files and Config.ini travel in it.
namespace Zo {

// A character GBK cannot hold becomes "?".
QByteArray ToGbk(const QString& text);

// A byte sequence that is not GBK becomes U+FFFD, one per bad byte.
QString FromGbk(const QByteArray& bytes);
// The same text as UTF-8.
std::string FromGbkToUtf8(const QByteArray& bytes);

} // namespace Zo
