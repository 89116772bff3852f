/*
 * Turns sweep definitions and pending rows into compact JSON text and back. A definition's text
 * serves as its identity, so whatever changes the text makes a different sweep. Search conditions
 * are first brought to one normal form, then the caller fills in the addresses and the database,
 * and only then is the text worth comparing. Reading reports no errors: text that does not parse
 * gives empty strings, zeros and empty lists.
 */
#include "search/SweepLedger.h"

#include "results/PgUri.h"
#include "results/ResultStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString SweepDefinitionText(const TSweepDefinition& d) {
    // QJsonObject keeps its keys sorted, so the order of these assignments does not matter, but a
    // renamed or added key changes the text of an otherwise equal sweep.
    QJsonObject o;
    o[QStringLiteral("base_url")] = d.BaseUrl;
    o[QStringLiteral("mail_domain")] = d.MailDomain;
    // A database server's address is kept without its password.
    o[QStringLiteral("result_db")] = IsDatabaseUri(d.ResultDatabase)
                                         ? TPgUri(d.ResultDatabase).WithoutPassword()
                                         : d.ResultDatabase;
    o[QStringLiteral("mode")] = d.SearchMode;
    o[QStringLiteral("province")] = d.Province;
    o[QStringLiteral("name")] = d.Name;
    o[QStringLiteral("age_from")] = d.AgeFrom;
    o[QStringLiteral("age_to")] = d.AgeTo;
    // Kept as a number: renumbering TGender would change what texts already written mean.
    o[QStringLiteral("gender")] = static_cast<int>(d.Gender);
    o[QStringLiteral("all_cities")] = d.AllCities;
    o[QStringLiteral("cities")] = QJsonArray::fromStringList(d.Cities);
    o[QStringLiteral("pages")] = d.PageCount;
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TSweepDefinition SweepDefinitionFromText(const QString& text) {
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    TSweepDefinition d;
    d.BaseUrl = o[QStringLiteral("base_url")].toString();
    d.MailDomain = o[QStringLiteral("mail_domain")].toString();
    // A database server's address comes back without its password, so it cannot be used to log in
    // where one is needed.
    d.ResultDatabase = o[QStringLiteral("result_db")].toString();
    d.SearchMode = o[QStringLiteral("mode")].toInt();
    d.Province = o[QStringLiteral("province")].toString();
    d.Name = o[QStringLiteral("name")].toString();
    d.AgeFrom = o[QStringLiteral("age_from")].toString();
    d.AgeTo = o[QStringLiteral("age_to")].toString();
    d.Gender = static_cast<TGender>(o[QStringLiteral("gender")].toInt());
    d.AllCities = o[QStringLiteral("all_cities")].toBool();
    for (const QJsonValue& city : o[QStringLiteral("cities")].toArray())
        d.Cities << city.toString();
    d.PageCount = o[QStringLiteral("pages")].toInt();
    return d;
}

TSweepDefinition SweepOfConditions(const TSearchConditions& c, bool allCities,
                                   const QStringList& cities, int pageCount) {
    TSweepDefinition d;
    d.AllCities = allCities;
    d.SearchMode = allCities ? 0 : c.SearchMode;
    d.Province = c.Province;
    // A name left over in the conditions is dropped unless the mode is 1, so it cannot make two
    // equal area searches differ.
    d.Name = d.SearchMode == 1 ? c.Name : QString();
    d.AgeFrom = c.AgeFrom;
    d.AgeTo = c.AgeTo;
    d.Gender = c.Gender;
    d.Cities = allCities ? cities : QStringList{c.City};
    // A count of 0 or less becomes 1 and so gives the same sweep as 1.
    d.PageCount = std::max(1, pageCount);
    return d;
}

QString PendingRowsText(const QList<QStringList>& rows) {
    QJsonArray array;
    for (const QStringList& row : rows)
        array.append(QJsonArray::fromStringList(row));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<QStringList> PendingRowsFromText(const QByteArray& text) {
    QList<QStringList> rows;
    // Rows and cells keep their order: [["a","b"],["c","d"]] gives two rows of two cells.
    for (const QJsonValue& row : QJsonDocument::fromJson(text).array()) {
        QStringList values;
        for (const QJsonValue& value : row.toArray())
            values << value.toString();
        rows << values;
    }
    return rows;
}
