#pragma once

#include <QByteArrayView>

// The character sets a result page is read in.
enum class TPageCharset { Gbk, Utf8 };

// The charset of a page's bytes, as a browser finds it: a UTF-8 byte-order mark, else the
// charset the Content-Type header names, else the first <meta> in the page's head that names
// one (charset="…" or http-equiv content="…; charset=…"). UTF-8 when that names UTF-8, GBK
// otherwise: pages that name no charset, or any other, are read as GBK as they always were.
TPageCharset PageCharset(QByteArrayView contentType, QByteArrayView body);

// A charset label names UTF-8 (any of the labels browsers take for it, case and blanks
// around it ignored).
bool IsUtf8Label(QByteArrayView label);
