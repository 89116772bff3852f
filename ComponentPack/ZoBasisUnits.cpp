#include "ComponentPack/ZoBasisUnits.h"

TZoStringArray SplitToArray(const QString& text, const QString& delimiter) {
    if (delimiter.isEmpty())
        return {text};
    return text.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

namespace {
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}
QString TrimBlanks(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && IsBlank(s[from]))
        ++from;
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}
} // namespace

QStringList SplitToList(const QString& text, const QString& delimiter) {
    QStringList pieces = SplitToArray(text, delimiter);
    pieces.last() = TrimBlanks(pieces.last());
    return pieces;
}

QString TextBetween(const QString& text, const QString& beginMarker, const QString& endMarker) {
    // QString's case-insensitive search folds more than ASCII; the markers only ever
    // need ASCII folding, so search on an ASCII-folded copy (same length, same positions).
    auto foldAscii = [](const QString& s) {
        QString folded = s;
        for (QChar& c : folded)
            if (c.unicode() >= 'A' && c.unicode() <= 'Z')
                c = QChar(c.unicode() + ('a' - 'A'));
        return folded;
    };
    const QString hay = foldAscii(text);
    auto pos = [&](const QString& marker) -> qsizetype { // 1-based, 0 when absent
        return marker.isEmpty() ? 0 : hay.indexOf(foldAscii(marker)) + 1;
    };
    const qsizetype a = pos(beginMarker);
    const qsizetype c = pos(endMarker);
    const qsizetype count = c - a - beginMarker.size();
    if (count <= 0)
        return {};
    return text.mid(a + beginMarker.size() - 1, count);
}

QString PercentEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0x0F]);
    }
    return out;
}
