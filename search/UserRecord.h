#pragma once

#include <QString>
#include <QStringList>

// One member as the program lists, stores and exports it.
struct TUserRecord {
    QString Username;
    QString Nick;
    QString URL;
    QString EMail;

    QStringList Values() const { return {Username, Nick, URL, EMail}; }
    bool operator==(const TUserRecord&) const = default;
};
// Four strings move as plain bytes: a long list grows by realloc rather than by moving
// each record into freshly touched memory.
Q_DECLARE_TYPEINFO(TUserRecord, Q_RELOCATABLE_TYPE);

// The record of a decoded account name: blog address = base address + account name;
// e-mail = account name "@" mail domain when it holds no "@"; the account name itself when
// the part after its last "@" holds a "."; else account name + ".com".
TUserRecord MakeUserRecord(const QString& username, const QString& nick, const QString& baseUrl,
                           const QString& mailDomain);

// "用户名: %s  昵称: %s  博客: %s  邮箱: %s": the whole-row copy and export text.
QString WholeRowText(const TUserRecord& record);
