/*
 * Takes a request apart in two stages: the request line into method, path and raw query, then the
 * query into a checked DemoQuery. The query stays undecoded between them, so a caller can still
 * count or forward it exactly as received. Both stages throw std::invalid_argument on bad input.
 */
#include "tools/demo-directory/DemoRequest.h"

#include "ComponentPack/ZoCodePage.h"

#include <QMap>

#include <stdexcept>

DemoRequest ParseDemoRequest(const QByteArray& head) {
    const qsizetype end = head.indexOf("\r\n");
    // Without a line break the whole head is taken as the line. Two spaces in a row make an empty
    // fourth part and are refused.
    const QList<QByteArray> parts = head.left(end < 0 ? head.size() : end).split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') ||
        !parts[2].startsWith("HTTP/"))
        throw std::invalid_argument("malformed request line");
    DemoRequest request;
    request.method = parts[0];
    const qsizetype mark = parts[1].indexOf('?');
    request.path = mark < 0 ? parts[1] : parts[1].left(mark);
    request.query = mark < 0 ? QByteArray() : parts[1].mid(mark + 1);
    request.version = parts[2];
    return request;
}

QByteArray DemoPercentDecode(QByteArrayView text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "%41%4" gives "A%4", as the last "%" lacks a second digit. Output is not decoded again,
        // so "%2541" becomes "%41", not "A"; a "+" stays a plus.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

DemoQuery ParseDemoQuery(const QByteArray& query) {
    QMap<QByteArray, QByteArray> values;
    // Splitting comes before decoding, so an encoded "&" or "=" (%26, %3D) stays part of its
    // value. Keys are compared undecoded.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (!values.contains(key)) // the first occurrence counts
            values.insert(key, DemoPercentDecode(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
    }
    bool indexOk = false;
    bool typeOk = false;
    DemoQuery result;
    // A missing, empty or too large number makes toInt report failure and so ends in a throw
    // below.
    result.index = values.value("index").toInt(&indexOk);
    result.type = values.value("type").toInt(&typeOk);
    if (!indexOk || result.index < 1)
        throw std::invalid_argument("missing or bad index");
    if (!typeOk || (result.type != 5 && result.type != 6))
        throw std::invalid_argument("missing or bad type");
    // Only the fields of the query's own type are filled; the others stay empty even if they were
    // sent.
    if (result.type == 6) {
        result.name = Zo::FromGbk(values.value("name"));
    } else {
        result.province = QString::fromUtf8(values.value("province"));
        result.city = QString::fromUtf8(values.value("city"));
        result.ageFrom = QString::fromUtf8(values.value("ageFrom"));
        result.ageTo = QString::fromUtf8(values.value("ageTo"));
        result.gender = QString::fromUtf8(values.value("gender"));
    }
    return result;
}
