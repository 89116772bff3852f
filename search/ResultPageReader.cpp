#include "search/ResultPageReader.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/PublicUnit.h"

QStringList ReadResultPageBytes(const QByteArray& body) {
    if (body.isEmpty())
        return {};
    // UTF-8 from the GBK bytes to the entry strings: the page is not copied into UTF-16.
    TZoReadHTMLElement reader;
    reader.SetHTMLUtf8(Zo::FromGbkToUtf8(body));
    return ExtractFriendListUtf8(reader.GetElementHtmlUtf8("friendList"));
}

QStringList ReadResultPage(IHttpGetter& http, const QString& url, const std::atomic<bool>* stop) {
    return ReadResultPageBytes(http.Get(url, stop).Body);
}

std::optional<TMemberPair> SplitMemberEntry(const QString& entry) {
    const TZoStringArray pieces = SplitToArray(entry, QStringLiteral("|"));
    if (pieces.size() < 2)
        return std::nullopt;
    return TMemberPair{pieces[0], pieces[1]};
}
