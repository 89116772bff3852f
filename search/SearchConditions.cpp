#include "search/SearchConditions.h"

#include "ComponentPack/ZoBasisUnits.h"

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
        url += QStringLiteral("&type=6&name=") + conditions.Name;
    }
    return url;
}

QString GetSearchUrl(const QString& baseUrl, const TSearchConditions& conditions, int pageIndex) {
    return GetSearchUrl(baseUrl, conditions, conditions.Province, conditions.City, pageIndex,
                        conditions.SearchMode);
}
