#include "refdata/PublicUnit.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "results/ResultStore.h"

#include <QRegularExpression>

#include <algorithm>
#include <string>

namespace {

// The entry string of one member line.
QString CutEntry(const QString& line) {
    QString entry = TextBetween(line, QStringLiteral("<A"), QStringLiteral("</A>"));
    entry.remove(QStringLiteral("onclick=\"gFindFriend.openurl('"));
    entry.replace(QStringLiteral("','profile')"), QStringLiteral("|"));
    entry.remove(QStringLiteral("class=nick"));
    entry.remove(QStringLiteral("\" href=\"javascript:void(0);\">"));
    return entry;
}

// Position of the first match of an ASCII marker, ASCII letters compared without case.
// The marker starts with a sign that has no case ("<"), so candidates are found by it.
size_t FindAsciiNoCase(std::string_view text, std::string_view marker) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t at = text.find(marker[0]);
         at != std::string_view::npos && marker.size() <= text.size() - at;
         at = text.find(marker[0], at + 1)) {
        size_t i = 1;
        while (i < marker.size() && lower(text[at + i]) == lower(marker[i]))
            ++i;
        if (i == marker.size())
            return at;
    }
    return std::string_view::npos;
}

// Every occurrence of from, left to right, replaced by to; text put in is not searched
// again. scratch is spare room, so that one line after another reuses the same buffers.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to,
                std::string& scratch) {
    size_t at = text.find(from);
    if (at == std::string::npos)
        return;
    scratch.clear();
    size_t done = 0;
    while (at != std::string::npos) {
        scratch.append(text, done, at - done);
        scratch.append(to);
        done = at + from.size();
        at = text.find(from, done);
    }
    scratch.append(text, done);
    text.swap(scratch);
}

} // namespace

QStringList ExtractFriendList(const QString& markup) {
    QStringList entries;
    if (markup.isEmpty())
        return entries;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = markup.split(lineBreak);
    for (const QString& line : lines) {
        if (!line.contains(u"head"))
            continue;
        entries.append(CutEntry(line));
    }
    return entries;
}

QStringList ExtractFriendListUtf8(std::string_view markup) {
    QStringList entries;
    std::string entry;
    std::string scratch;
    size_t from = 0;
    size_t nextCr = markup.find('\r');
    while (from < markup.size()) {
        if (nextCr < from)
            nextCr = markup.find('\r', from);
        const size_t end = std::min({markup.find('\n', from), nextCr, markup.size()});
        const std::string_view line = markup.substr(from, end - from);
        from = end + (markup.substr(end, 2) == "\r\n" ? 2 : 1);
        if (line.find("head") == std::string_view::npos)
            continue;
        const size_t begin = FindAsciiNoCase(line, "<A");
        const size_t close = FindAsciiNoCase(line, "</A>");
        if (begin == std::string_view::npos || close == std::string_view::npos) {
            // Without "<A" the cut starts at the line's second character, which UTF-8
            // bytes cannot tell: leave this rare line to the text form.
            entries.append(
                begin == std::string_view::npos && close != std::string_view::npos
                    ? CutEntry(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())))
                    : QString());
            continue;
        }
        if (close <= begin + 2) {
            entries.append(QString());
            continue;
        }
        entry.assign(line.substr(begin + 2, close - begin - 2));
        ReplaceAll(entry, "onclick=\"gFindFriend.openurl('", {}, scratch);
        ReplaceAll(entry, "','profile')", "|", scratch);
        ReplaceAll(entry, "class=nick", {}, scratch);
        ReplaceAll(entry, "\" href=\"javascript:void(0);\">", {}, scratch);
        entries.append(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
    }
    return entries;
}

void CreateUserTable(IResultStore& db, const QString& tableName) {
    db.CreateTable(tableName, {QStringLiteral("Username Text"), QStringLiteral("Nick Text"),
                               QStringLiteral("URL Text"), QStringLiteral("EMail Text")});
}
