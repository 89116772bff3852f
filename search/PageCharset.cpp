#include "search/PageCharset.h"

#include <algorithm>
#include <optional>

namespace {

// How far into the page a <meta> is looked for; the head of a real page is far shorter.
constexpr qsizetype MetaScanBytes = 8192;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text starts at position at with word (lower case), ASCII case ignored.
bool StartsWithAt(QByteArrayView text, qsizetype at, QByteArrayView word) {
    if (at < 0 || text.size() - at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (Lower(text[at + i]) != word[i])
            return false;
    return true;
}

QByteArrayView Trimmed(QByteArrayView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && IsBlank(text[from]))
        ++from;
    while (to > from && IsBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// The value after a "charset" at position at: "=", blanks allowed around it, then the
// value, quoted or up to a blank, ";" or the end. None when no "=" follows.
std::optional<QByteArrayView> CharsetValueAt(QByteArrayView text, qsizetype at) {
    qsizetype i = at + 7; // "charset"
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i >= text.size() || text[i] != '=')
        return std::nullopt;
    ++i;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    char quote = 0;
    if (i < text.size() && (text[i] == '"' || text[i] == '\''))
        quote = text[i++];
    const qsizetype from = i;
    while (i < text.size() && text[i] != quote &&
           (quote || (!IsBlank(text[i]) && text[i] != ';' && text[i] != '"' && text[i] != '\'')))
        ++i;
    return text.sliced(from, i - from);
}

// The charset parameter of a Content-Type value; none when it has none.
std::optional<QByteArrayView> ContentTypeCharset(QByteArrayView contentType) {
    for (qsizetype at = contentType.indexOf(';'); at >= 0; at = contentType.indexOf(';', at + 1)) {
        qsizetype name = at + 1;
        while (name < contentType.size() && IsBlank(contentType[name]))
            ++name;
        if (StartsWithAt(contentType, name, "charset"))
            if (const auto value = CharsetValueAt(contentType, name))
                return value;
    }
    return std::nullopt;
}

// The charset the first <meta> of the page's head names; none when no meta does. Comments
// are passed over; the scan ends at <body> or after MetaScanBytes.
std::optional<QByteArrayView> MetaCharset(QByteArrayView body) {
    const QByteArrayView head = body.first(std::min(body.size(), MetaScanBytes));
    for (qsizetype at = head.indexOf('<'); at >= 0; at = head.indexOf('<', at + 1)) {
        if (StartsWithAt(head, at, "<!--")) {
            const qsizetype end = head.indexOf("-->", at + 4);
            if (end < 0)
                return std::nullopt;
            at = end + 2;
            continue;
        }
        if (StartsWithAt(head, at, "<body"))
            return std::nullopt;
        if (!StartsWithAt(head, at, "<meta") || at + 5 >= head.size() ||
            !(IsBlank(head[at + 5]) || head[at + 5] == '/'))
            continue;
        qsizetype end = head.indexOf('>', at);
        if (end < 0)
            end = head.size();
        const QByteArrayView tag = head.sliced(at, end - at);
        for (qsizetype i = 0; i + 7 <= tag.size(); ++i)
            if (StartsWithAt(tag, i, "charset"))
                if (const auto value = CharsetValueAt(tag, i))
                    return value;
        at = end;
    }
    return std::nullopt;
}

} // namespace

bool IsUtf8Label(QByteArrayView label) {
    static constexpr QByteArrayView labels[] = {
        "utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    const QByteArrayView name = Trimmed(label);
    return std::any_of(std::begin(labels), std::end(labels), [name](QByteArrayView known) {
        return name.size() == known.size() && StartsWithAt(name, 0, known);
    });
}

TPageCharset PageCharset(QByteArrayView contentType, QByteArrayView body) {
    if (body.startsWith("\xEF\xBB\xBF"))
        return TPageCharset::Utf8;
    std::optional<QByteArrayView> label = ContentTypeCharset(contentType);
    if (!label || label->isEmpty())
        label = MetaCharset(body);
    return label && IsUtf8Label(*label) ? TPageCharset::Utf8 : TPageCharset::Gbk;
}
