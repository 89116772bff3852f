#pragma once

// What the program should make of the demo directory's members.

#include "search/UserRecord.h"
#include "tools/demo-directory/DemoMembers.h"

#include <QList>

// The nickname as the page reader delivers it: markup text, cut at its first "|".
inline QString ExpectedNick(const DemoMember& member) {
    QString nick = member.nick.section(QLatin1Char('|'), 0, 0);
    return nick.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

// The records of one page of an area search without age or gender.
inline QList<TUserRecord> ExpectedRecords(const QString& province, const QString& city, int page,
                                          const QString& baseUrl, const QString& mailDomain,
                                          int membersPerPage = 50) {
    DemoQuery query;
    query.province = province;
    query.city = city;
    query.index = page;
    QList<TUserRecord> records;
    for (const DemoMember& m : DemoDirectory(membersPerPage).members(query))
        if (m.linked)
            records << MakeUserRecord(m.account, ExpectedNick(m), baseUrl, mailDomain);
    return records;
}
