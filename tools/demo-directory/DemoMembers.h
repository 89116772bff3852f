#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>

// One page request of the directory, its values decoded.
struct DemoQuery {
    int index = 1;
    int type = 5; // 5: area search, 6: name search
    QString province;
    QString city;
    QString ageFrom;
    QString ageTo;
    QString gender;
    QString name;

    // The values that pick a city's (or a name's) members, as UTF-8 joined by 0x1F;
    // the page index is not part of it.
    QByteArray conditionKey() const;
};

// One line of a page's member list.
struct DemoMember {
    QString account; // empty on a line without an anchor
    QString token;   // the text between the anchor's quotes, exactly as written
    QString nick;    // plain text; the page writes it HTML-escaped
    int head = 0;    // number of the head picture
    bool linked = true;

    bool operator==(const DemoMember&) const = default;
};

uint64_t Fnv1a(QByteArrayView bytes);

// Base64 of the account name's bytes, standard alphabet, "=" padding.
QString DemoToken(const QString& account);

// Where the hard cases sit on every page that has room for them (positions count
// from 0). Position 0 of a page after the first repeats the previous page's last member.
enum DemoHardCase {
    ApostropheNick = 1,
    QuoteNick = 2,
    AmpersandNick = 3,
    BarNick = 4,
    ChineseNick = 5,
    HeadWithoutAnchor = 6,
    DoublePaddedToken = 7,
    PaddedToken = 8,
    SpacedToken = 9,
};

// The member directory the demo server serves: the same query always lists the same
// members.
class DemoDirectory {
public:
    // pagesPerCity 0: every city or name gets 20..40 pages from its hash.
    explicit DemoDirectory(int membersPerPage = 50, int pagesPerCity = 0);

    // Pages with members for the query's city or name; later pages list nobody.
    int pageLimit(const DemoQuery& query) const;

    // The members of the query's page, in page order.
    QList<DemoMember> members(const DemoQuery& query) const;

private:
    DemoMember memberAt(const QByteArray& key, int page, int position) const;

    int membersPerPage_;
    int pagesPerCity_;
};
