#include "search/UserRecord.h"

TUserRecord MakeUserRecord(const QString& username, const QString& nick, const QString& baseUrl,
                           const QString& mailDomain) {
    TUserRecord r;
    r.Username = username;
    r.Nick = nick;
    r.URL = baseUrl + username;
    r.EMail = username.contains(QLatin1Char('@')) ? username + QStringLiteral(".com")
                                                  : username + QLatin1Char('@') + mailDomain;
    return r;
}

QString WholeRowText(const TUserRecord& record) {
    return QStringLiteral("用户名: %1  昵称: %2  博客: %3  邮箱: %4")
        .arg(record.Username, record.Nick, record.URL, record.EMail);
}
