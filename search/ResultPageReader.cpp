#include "search/ResultPageReader.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/PublicUnit.h"

QStringList ReadResultPageBytes(const QByteArray& body) {
    if (body.isEmpty())
        return {};
    TZoReadHTMLElement reader;
    reader.SetHTML(Zo::FromGbk(body));
    return ExtractFriendList(reader.GetElementHtml(QStringLiteral("friendList")));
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
