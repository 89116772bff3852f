/*
 * Turns a result page into entry strings, and entry strings into records, as two steps the caller
 * joins. The page readers take the friendList element and list its entries; EntryRecords splits
 * each at "|" and builds a record from the two pieces. The parser is fed UTF-8 in either case, so
 * a GBK page is converted first.
 */
#include "search/ResultPageReader.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/PublicUnit.h"
#include "search/PageCharset.h"

QStringList ReadResultPageBytes(const QByteArray& body, QByteArrayView contentType) {
    if (body.isEmpty())
        return {};
    // UTF-8 from the bytes to the entry strings: the page is not copied into UTF-16.
    TZoReadHTMLElement reader;
    if (PageCharset(contentType, body) == TPageCharset::Utf8) {
        // A UTF-8 byte order mark is three bytes long and is cut off so that the parser does not
        // see it as text.
        const qsizetype bom = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        reader.SetHTMLUtf8(
            std::string(body.constData() + bom, static_cast<size_t>(body.size() - bom)));
    } else {
        reader.SetHTMLUtf8(Zo::FromGbkToUtf8(body));
    }
    return ExtractFriendListUtf8(reader.GetElementHtmlUtf8("friendList"));
}

QStringList ReadResultPage(IHttpGetter& http, const QString& url, const std::atomic<bool>* stop) {
    const THttpResponse response = http.Get(url, stop);
    return ReadResultPageBytes(response.Body, response.ContentType);
}

std::optional<TMemberPair> SplitMemberEntry(const QString& entry) {
    const TZoStringArray pieces = SplitToArray(entry, QStringLiteral("|"));
    // Pieces after the second are ignored.
    if (pieces.size() < 2)
        return std::nullopt;
    return TMemberPair{pieces[0], pieces[1]};
}

QList<TUserRecord> EntryRecords(const QStringList& entries,
                                const std::function<QString(const QString&)>& getUsername,
                                const QString& baseUrl, const QString& mailDomain) {
    QList<TUserRecord> records;
    // An upper bound: entries that do not split add no record, so positions in the two lists may
    // differ.
    records.reserve(entries.size());
    for (const QString& entry : entries)
        if (const std::optional<TMemberPair> pair = SplitMemberEntry(entry))
            records << MakeUserRecord(getUsername(pair->Token), pair->Nick, baseUrl, mailDomain);
    return records;
}
