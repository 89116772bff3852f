#include "refdata/PublicUnit.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "results/SQLiteUnit.h"

#include <QRegularExpression>

QStringList ExtractFriendList(const QString& markup) {
    QStringList entries;
    if (markup.isEmpty())
        return entries;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = markup.split(lineBreak);
    for (const QString& line : lines) {
        if (!line.contains(u"head"))
            continue;
        QString entry = TextBetween(line, QStringLiteral("<A"), QStringLiteral("</A>"));
        entry.remove(QStringLiteral("onclick=\"gFindFriend.openurl('"));
        entry.replace(QStringLiteral("','profile')"), QStringLiteral("|"));
        entry.remove(QStringLiteral("class=nick"));
        entry.remove(QStringLiteral("\" href=\"javascript:void(0);\">"));
        entries.append(entry);
    }
    return entries;
}

void CreateUserTable(TResultDatabase& db, const QString& tableName) {
    db.CreateTable(tableName, {QStringLiteral("Username Text"), QStringLiteral("Nick Text"),
                               QStringLiteral("URL Text"), QStringLiteral("EMail Text")});
}
