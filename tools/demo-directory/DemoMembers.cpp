/*
 * Computes a made-up member directory from the query alone and stores no members. A request is
 * checked against the page limit, then each position on the page gets its own generator, seeded
 * from the search conditions, page and position. Asking again therefore gives the same member. The
 * fields are drawn from that one generator in turn, so adding, removing or moving a draw changes
 * the members that follow from it.
 */
#include "tools/demo-directory/DemoMembers.h"

#include <array>

namespace {

// splitmix64: small, fast and the same on every platform.
class Sequence {
public:
    explicit Sequence(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above 0, as it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Both ends are included: between(4, 16) is 4 plus a number from 0 to 12.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    template <typename T, size_t N> const T& pick(const std::array<T, N>& items) {
        return items[static_cast<size_t>(below(static_cast<int>(N)))];
    }

private:
    uint64_t state_;
};

const std::array<const char*, 20> kWords = {
    "sunny", "blue",  "sky",  "tiger", "panda", "coffee", "rain", "moon", "star",  "river",
    "lucky", "kitty", "snow", "wind",  "leaf",  "ocean",  "jade", "echo", "pixel", "maple"};

const std::array<char16_t, 32> kHan = {u'春', u'夏', u'秋', u'冬', u'风', u'花', u'雪', u'月',
                                       u'山', u'水', u'云', u'天', u'明', u'星', u'小', u'大',
                                       u'美', u'丽', u'心', u'雨', u'梦', u'蓝', u'海', u'阳',
                                       u'光', u'快', u'乐', u'静', u'安', u'晨', u'林', u'叶'};

// The letters must stay in the first 26 places, because Account draws its first character from
// them.
constexpr char kAccountChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_.";

QString Word(Sequence& seq) {
    return QString::fromLatin1(seq.pick(kWords));
}

QString Han(Sequence& seq, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(seq.pick(kHan));
    return text;
}

// An account of 4..16 characters whose length leaves `remainder` when divided by 3
// (-1: any length); the remainder decides the token's padding.
QString Account(Sequence& seq, int remainder) {
    // Raised by at most 2 to reach the remainder, then cut by 3 if it passes 16, which keeps the
    // remainder. For remainder 2, a length of 15 grows to 17 and ends as 14.
    int length = seq.between(4, 16);
    while (remainder >= 0 && length % 3 != remainder)
        ++length;
    if (length > 16)
        length -= 3;
    QString account;
    account += QLatin1Char(kAccountChars[seq.below(26)]); // starts with a letter
    // The -1 leaves out the terminating null that sizeof counts.
    while (account.size() < length)
        account += QLatin1Char(kAccountChars[seq.below(sizeof kAccountChars - 1)]);
    return account;
}

QString PlainNick(Sequence& seq) {
    switch (seq.below(4)) {
    case 0:
        return Word(seq);
    case 1:
        return Word(seq) + QString::number(seq.between(1, 999));
    case 2:
        return Han(seq, seq.between(2, 4));
    default:
        return Han(seq, seq.between(1, 2)) + Word(seq);
    }
}

} // namespace

QByteArray DemoQuery::conditionKey() const {
    // Type 6 searches by name alone; other types ignore the name. The page index is left out, so
    // all pages of a search share one key and one page limit.
    const QStringList values =
        type == 6 ? QStringList{QString::number(type), name}
                  : QStringList{QString::number(type), province, city, ageFrom, ageTo, gender};
    // The separator keeps neighbouring values apart: ages "1" and "23" must not give the same key
    // as "12" and "3".
    return values.join(QChar(0x1F)).toUtf8();
}

uint64_t Fnv1a(QByteArrayView bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : bytes) {
        // char may be signed; without the cast a byte above 0x7F would also flip the upper bits of
        // the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

QString DemoToken(const QString& account) {
    return QString::fromLatin1(account.toUtf8().toBase64());
}

DemoDirectory::DemoDirectory(int membersPerPage, int pagesPerCity)
    : membersPerPage_(membersPerPage), pagesPerCity_(pagesPerCity) {}

int DemoDirectory::pageLimit(const DemoQuery& query) const {
    if (pagesPerCity_ > 0)
        return pagesPerCity_;
    // Without a fixed limit a search has 20 to 40 pages, the same number on each call for the same
    // conditions.
    return 20 + static_cast<int>(Fnv1a(query.conditionKey()) % 21);
}

QList<DemoMember> DemoDirectory::members(const DemoQuery& query) const {
    QList<DemoMember> list;
    // Pages count from 1. A page outside the range gives an empty list, not an error.
    if (query.index < 1 || query.index > pageLimit(query))
        return list;
    const QByteArray key = query.conditionKey();
    for (int position = 0; position < membersPerPage_; ++position)
        list.append(memberAt(key, query.index, position));
    return list;
}

DemoMember DemoDirectory::memberAt(const QByteArray& key, int page, int position) const {
    // The last position is always a plain member, so the repeat never chains.
    const int last = membersPerPage_ - 1;
    // A later page opens with the last member of the page before: with 10 per page, page 3
    // position 0 is page 2 position 9. One-member pages are excluded, since their first member is
    // also their last and the repeat would run back to page 1.
    if (position == 0 && page > 1 && last > 0)
        return memberAt(key, page - 1, last);

    // The colon keeps page 1, position 11 apart from page 11, position 1.
    Sequence seq(Fnv1a(key + '\0' + QByteArray::number(page) + ':' + QByteArray::number(position)));
    const int hardCase = position < last ? position : 0;
    DemoMember member;
    member.head = seq.between(1, 99999);
    // Base64 packs three bytes at a time, so a remainder of 1 ends the token in "==" and 2 in "=".
    int remainder = -1;
    if (hardCase == DoublePaddedToken)
        remainder = 1;
    else if (hardCase == PaddedToken)
        remainder = 2;
    member.account = Account(seq, remainder);
    member.token = DemoToken(member.account);
    switch (hardCase) {
    case ApostropheNick:
        member.nick = Word(seq) + QStringLiteral("'s blog");
        break;
    case QuoteNick:
        member.nick = QStringLiteral("say \"") + Word(seq) + u'"';
        break;
    case AmpersandNick:
        member.nick = Word(seq) + QStringLiteral(" & ") + Word(seq) + QStringLiteral(" <3>");
        break;
    case BarNick:
        member.nick = Word(seq) + u'|' + Word(seq);
        break;
    case ChineseNick:
        member.nick = Han(seq, seq.between(3, 6));
        break;
    case HeadWithoutAnchor:
        member.nick = Word(seq);
        // Cleared only after being drawn, so the member has a head and a nick but no account or
        // token.
        member.account.clear();
        member.token.clear();
        member.linked = false;
        break;
    case SpacedToken:
        // Only the token gets the space; the account stays as drawn.
        member.token.prepend(u' ');
        member.nick = PlainNick(seq);
        break;
    default:
        member.nick = PlainNick(seq);
        break;
    }
    return member;
}
