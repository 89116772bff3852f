#include "search/SearchConditions.h"

#include "ComponentPack/ZoBasisUnits.h"

namespace {

// The typed name as one query value: the signs that would end it, start another key,
// stand for a blank or start an escape or a fragment are escaped. Everything else goes
// as typed; the request line encodes what cannot stand there.
QString NameValue(const QString& name) {
    static const char hex[] = "0123456789ABCDEF";
    QString value;
    value.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'&' || u == u'=' || u == u'+' || u == u'%' || u == u'#') {
            value += QLatin1Char('%');
            value += QLatin1Char(hex[u >> 4]);
            value += QLatin1Char(hex[u & 0x0F]);
        } else {
            value += c;
        }
    }
    return value;
}

} // namespace

QString GetSearchUrl(const QString& baseUrl, const TSearchConditions& conditions,
                     const QString& province, const QString& city, int pageIndex, int mode) {
    QString url = baseUrl + QStringLiteral("findFriend.do?index=") + QString::number(pageIndex);
    if (mode == 0) {
        url += QStringLiteral("&type=5&province=") + PercentEncode(province);
        url += QStringLiteral("&city=") + PercentEncode(city);
        if (conditions.AgeTo != QStringLiteral("0")) {
            url += QStringLiteral("&ageFrom=") + conditions.AgeFrom;
            url += QStringLiteral("&ageTo=") + conditions.AgeTo;
        }
        if (conditions.Gender == TGender::Man)
            url += QStringLiteral("&gender=M");
        else if (conditions.Gender == TGender::Woman)
            url += QStringLiteral("&gender=F");
    } else {
        url += QStringLiteral("&type=6&name=") + NameValue(conditions.Name);
    }
    return url;
}

QString GetSearchUrl(const QString& baseUrl, const TSearchConditions& conditions, int pageIndex) {
    return GetSearchUrl(baseUrl, conditions, conditions.Province, conditions.City, pageIndex,
                        conditions.SearchMode);
}
