// A result page as the server sends it: GBK bytes, parsed, its member list cut into entry
// strings, each entry split into token and nickname, the token decoded and the record made.
// The page path reads in UTF-8 throughout; reading through UTF-16 text must give the same.

#include "FuzzCheck.h"

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/DecodeName.h"
#include "refdata/PublicUnit.h"
#include "search/PageCharset.h"
#include "search/ResultPageReader.h"
#include "search/UserRecord.h"

#include <QString>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList entries;
    try {
        entries = ReadResultPageBytes(Fuzz::Bytes(data, size));
    } catch (const EZoElementNotFound&) {
        // A page without the member list fails as a page.
        return 0;
    } catch (const EZoHtmlRefused&) {
        return 0;
    }
    FUZZ_CHECK(size > 0 || entries.isEmpty());
    if (size > 0) {
        // Decoded in the charset the page reader picks (a byte-order mark or a <meta> naming
        // UTF-8 makes it UTF-8).
        const QByteArray bytes = Fuzz::Bytes(data, size);
        TZoReadHTMLElement reader;
        if (PageCharset({}, bytes) == TPageCharset::Utf8)
            reader.SetHTML(
                QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes));
        else
            reader.SetHTML(Zo::FromGbk(bytes));
        FUZZ_CHECK(ExtractFriendList(reader.GetElementHtml(QStringLiteral("friendList"))) ==
                   entries);
    }

    TDecodeName decoder;
    decoder.JsCode = QStringLiteral("stored script");
    for (const QString& entry : entries) {
        const std::optional<TMemberPair> pair = SplitMemberEntry(entry);
        if (!pair) {
            FUZZ_CHECK(!entry.contains(u'|'));
            continue;
        }
        FUZZ_CHECK(!pair->Token.contains(u'|') && !pair->Nick.contains(u'|'));
        FUZZ_CHECK(entry.startsWith(pair->Token + u'|' + pair->Nick));
        const QString username = decoder.GetUsername(pair->Token);
        const TUserRecord record =
            MakeUserRecord(username, pair->Nick, QStringLiteral("http://127.0.0.1:8760/"),
                           QStringLiteral("example.com"));
        FUZZ_CHECK(record.Username == username && record.Nick == pair->Nick);
        FUZZ_CHECK(record.URL == QStringLiteral("http://127.0.0.1:8760/") + username);
    }
    return 0;
}
