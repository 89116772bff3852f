/*
 * Derives a member's blog and e-mail addresses from the account name and formats the record as one
 * line.
 */
#include "search/UserRecord.h"

TUserRecord MakeUserRecord(const QString& username, const QString& nick, const QString& baseUrl,
                           const QString& mailDomain) {
    TUserRecord r;
    r.Username = username;
    r.Nick = nick;
    // Joined without a separator, so baseUrl has to end with its slash.
    r.URL = baseUrl + username;
    const qsizetype at = username.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        r.EMail = username + QLatin1Char('@') + mailDomain;
    else if (username.indexOf(QLatin1Char('.'), at) < 0) // "bob@mail": no domain ending yet
        r.EMail = username + QStringLiteral(".com");
    else
        r.EMail = username;
    return r;
}

QString WholeRowText(const TUserRecord& record) {
    // One arg call fills all four places in a single pass, so a nick containing "%3" stays as it
    // is.
    return QStringLiteral("用户名: %1  昵称: %2  博客: %3  邮箱: %4")
        .arg(record.Username, record.Nick, record.URL, record.EMail);
}
