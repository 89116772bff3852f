#pragma once

#include <QString>

// The choices of the main window that select which members the directory lists.
enum class TGender { Any, Woman, Man };

struct TSearchConditions {
    int SearchMode = 0; // 0 area search (request type 5), 1 name search (request type 6)
    QString Province;
    QString City;
    QString AgeFrom = QStringLiteral("0");
    QString AgeTo = QStringLiteral("0"); // "0": no age limit
    TGender Gender = TGender::Any;
    QString Name;
    int PageCount = 5;
};

// The address of one result page. Province and city are passed apart from the other
// conditions because an all-cities run moves the city on under fixed conditions.
QString GetSearchUrl(const QString& baseUrl, const TSearchConditions& conditions,
                     const QString& province, const QString& city, int pageIndex, int mode);

// The same, with province, city and mode taken from the conditions.
QString GetSearchUrl(const QString& baseUrl, const TSearchConditions& conditions, int pageIndex);
