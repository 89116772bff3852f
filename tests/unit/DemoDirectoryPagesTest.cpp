/*
 * Checks a demo member directory from its query strings to the bytes it sends. Some tests hand a
 * DemoQuery to DemoDirectory, pass the members to BuildDemoPage and read the bytes back with the
 * program's own page reader. Others send raw request heads to a DemoResponder whose DemoOptions
 * make chosen pages fail, stall, redirect or arrive damaged. The DemoRequestTally passed to
 * respond carries the request counts from one call to the next, so a test about repeated requests
 * has to keep using the same one. Time is passed in as well, which keeps the expected dates fixed.
 */
#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "search/ResultPageReader.h"
#include "search/RetryPolicy.h"
#include "tests/QtPrinters.h"
#include "tests/integration/DemoExpectations.h"
#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoPage.h"
#include "tools/demo-directory/DemoRequest.h"
#include "tools/demo-directory/DemoRequestTally.h"
#include "tools/demo-directory/DemoResponder.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Builds an area search, which is type 5. The name, age and gender filters stay at their defaults,
// so a test can change one of them and know that nothing else differs.
DemoQuery Area(int index, const char* city = "东城区") {
    DemoQuery query;
    query.index = index;
    query.type = 5;
    query.province = U("北京市");
    query.city = U(city);
    return query;
}

// A fixed present for respond, so that Retry-After dates can be written out in full: 30 seconds
// later is 08:50:07.
const QDateTime kNow(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());

// The head of a request for page index of a name search.
QByteArray NamePageHead(int index, const char* name = "x") {
    // The name goes into the query as it stands, so a caller with anything but plain ASCII has to
    // percent-encode it first, in GBK.
    return "GET /findFriend.do?index=" + QByteArray::number(index) + "&type=6&name=" + name +
           " HTTP/1.0\r\n\r\n";
}

TEST(DemoHash, IsFnv1a64) {
    // With no input, FNV-1a returns its 64-bit offset basis unchanged.
    EXPECT_EQ(Fnv1a(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(Fnv1a("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(Fnv1a("foobar"), 0x85944171F73967E8ull);
}

TEST(DemoToken, IsPaddedStandardBase64OfTheAccount) {
    // Four bytes leave one over after the first group of three, which gives two padding signs;
    // five bytes leave two over and give one; six fill both groups and give none.
    EXPECT_EQ(DemoToken(U("abcd")), U("YWJjZA=="));
    EXPECT_EQ(DemoToken(U("abcde")), U("YWJjZGU="));
    EXPECT_EQ(DemoToken(U("abcdef")), U("YWJjZGVm"));
    // The last three bytes encode to a text ending in a slash, which the URL-safe alphabet would
    // write as an underscore.
    EXPECT_EQ(DemoToken(U("a.b_c?")), U("YS5iX2M/"));
}

TEST(DemoDirectoryMembers, SameQuerySameMembersOtherQueryOthers) {
    const DemoDirectory directory;
    const QList<DemoMember> page = directory.members(Area(2));
    // A second directory object gives the same page, so the members follow from the query and not
    // from earlier calls or from the object.
    EXPECT_EQ(DemoDirectory().members(Area(2)), page);
    EXPECT_NE(directory.members(Area(3)), page);
    EXPECT_NE(directory.members(Area(2, "西城区")), page);
    DemoQuery aged = Area(2);
    aged.ageTo = U("30");
    EXPECT_NE(directory.members(aged), page);
    DemoQuery male = Area(2);
    male.gender = U("M");
    EXPECT_NE(directory.members(male), page);

    // A name search is picked by the name alone.
    DemoQuery name;
    name.type = 6;
    name.index = 2;
    name.name = U("张三");
    DemoQuery sameName = name;
    sameName.province = U("河北省");
    EXPECT_EQ(directory.members(sameName), directory.members(name));
    EXPECT_NE(directory.members(name), page);
}

// The parameter is the page number, so each tested page is reported as a test of its own.
class DemoFullPage : public testing::TestWithParam<int> {};

TEST_P(DemoFullPage, CarriesEveryHardCase) {
    // The first argument is the number of members on a page and the second the last page that has
    // any, so the page numbers in the suite must not go above 30.
    const DemoDirectory directory(50, 30);
    const int index = GetParam();
    const QList<DemoMember> members = directory.members(Area(index, "朝阳区"));
    ASSERT_EQ(members.size(), 50);

    static const QRegularExpression account(QStringLiteral("^[a-z0-9_.]{4,16}$"));
    // Collects the kinds of hard case seen on the page. Being a set, it does not mind a kind that
    // turns up on several members.
    QSet<QString> found;
    for (const DemoMember& m : members) {
        // The page gives each member one line of its own, which a line break in a nickname would
        // split in two.
        EXPECT_FALSE(m.nick.contains(u'\n') || m.nick.contains(u'\r')) << m.nick.toStdString();
        // A member without a link has no token, so the account and token checks below do not apply
        // to it.
        if (!m.linked) {
            EXPECT_TRUE(m.token.isEmpty());
            found << QStringLiteral("no anchor");
            continue;
        }
        EXPECT_TRUE(account.match(m.account).hasMatch()) << m.account.toStdString();
        // The token is trimmed because one hard case puts a space in front of it.
        EXPECT_EQ(QByteArray::fromBase64(m.token.trimmed().toLatin1()), m.account.toUtf8());
        // Decoding alone is not enough, since fromBase64 by default skips characters it can't use
        // and accepts missing padding. Comparing with DemoToken fixes the exact text.
        EXPECT_EQ(m.token.trimmed(), DemoToken(m.account));
        if (m.nick.contains(u'\''))
            found << QStringLiteral("'");
        if (m.nick.contains(u'"'))
            found << QStringLiteral("\"");
        if (m.nick.contains(u'&'))
            found << QStringLiteral("&");
        if (m.nick.contains(u'|'))
            found << QStringLiteral("|");
        // Counts as Chinese when the nickname is not empty and has no printable ASCII character,
        // from space to tilde. Without the first condition an empty nickname would count too.
        if (!m.nick.isEmpty() && !m.nick.contains(QRegularExpression(QStringLiteral("[ -~]"))))
            found << QStringLiteral("Chinese");
        // The double sign has to be tested first: a token ending in two signs also ends in one,
        // and would otherwise be noted as the single case.
        if (m.token.endsWith(u"=="))
            found << QStringLiteral("==");
        else if (m.token.endsWith(u'='))
            found << QStringLiteral("=");
        if (m.token.startsWith(u' '))
            found << QStringLiteral("space");
    }
    // Equal sets mean that no kind is missing from this page; one absent hard case is enough to
    // fail.
    EXPECT_EQ(found,
              (QSet<QString>{QStringLiteral("no anchor"), QStringLiteral("'"), QStringLiteral("\""),
                             QStringLiteral("&"), QStringLiteral("|"), QStringLiteral("Chinese"),
                             QStringLiteral("=="), QStringLiteral("="), QStringLiteral("space")}));
    // DemoHardCase::BarNick is used as a position in the member list, so this also fixes where on
    // the page that case sits.
    EXPECT_EQ(members[DemoHardCase::BarNick].nick.count(u'|'), 1);

    // The previous page's last member opens every later page.
    if (index > 1) {
        EXPECT_EQ(members.first(), directory.members(Area(index - 1, "朝阳区")).last());
    } else {
        // Page 1 has no page before it to repeat from, and must not open with its own last member
        // instead.
        EXPECT_NE(members.first(), members.last());
    }
}

// Page 1 has no predecessor, page 2 is the first to repeat a member, and page 30 is the last one
// the fixture's directory fills.
INSTANTIATE_TEST_SUITE_P(Pages, DemoFullPage, testing::Values(1, 2, 7, 30));

TEST(DemoDirectoryMembers, SmallPagesRepeatTheLastMemberToo) {
    for (const int perPage : {1, 2, 3}) {
        const DemoDirectory directory(perPage, 5);
        for (int index = 1; index <= 5; ++index)
            ASSERT_EQ(directory.members(Area(index)).size(), perPage) << perPage;
        // With one member to a page the first is also the last, so repeating it would make all
        // pages the same. The overlap is therefore expected from two members upwards.
        if (perPage > 1) {
            EXPECT_EQ(directory.members(Area(4)).first(), directory.members(Area(3)).last());
        }
    }
    // Two members: no room for hard cases, both plain.
    for (const DemoMember& m : DemoDirectory(2, 5).members(Area(1)))
        EXPECT_TRUE(m.linked && !m.token.startsWith(u' '));
}

TEST(DemoDirectoryLimit, PagesPastTheLimitListNobody) {
    // The default directory takes the limit from the query, so the cities should not all share
    // one. The set collects the distinct limits, and more than two among ten cities are required.
    QSet<int> limits;
    for (const char* city : {"东城区", "西城区", "朝阳区", "丰台区", "石景山区", "海淀区",
                             "门头沟区", "房山区", "通州区", "顺义区"}) {
        const DemoDirectory directory;
        const DemoQuery first = Area(1, city);
        const int limit = directory.pageLimit(first);
        EXPECT_GE(limit, 20);
        EXPECT_LE(limit, 40);
        limits.insert(limit);
        EXPECT_EQ(directory.members(Area(limit, city)).size(), 50);
        // The limit itself is still a full page of 50; the next page is the first empty one.
        EXPECT_TRUE(directory.members(Area(limit + 1, city)).isEmpty());
        EXPECT_EQ(directory.pageLimit(Area(limit + 1, city)), limit); // the page is no part
    }
    EXPECT_GT(limits.size(), 2);

    // A second constructor argument replaces the limit taken from the query. With 3, page 3 is
    // full and page 4 empty, and page 0 lists nobody either.
    const DemoDirectory fixed(50, 3);
    EXPECT_EQ(fixed.pageLimit(Area(1)), 3);
    EXPECT_EQ(fixed.members(Area(3)).size(), 50);
    EXPECT_TRUE(fixed.members(Area(4)).isEmpty());
    EXPECT_TRUE(fixed.members(Area(0)).isEmpty());
}

TEST(DemoMemberLine, EscapesTextAndKeepsTheAttributeOrder) {
    DemoMember member;
    member.account = U("abc");
    // The leading space has to survive into the onclick argument, inside the quotes, because the
    // page reader is expected to give it back.
    member.token = U(" YWJj");
    // Holds the four characters that must become entities, along with an apostrophe and a bar that
    // must pass through unchanged.
    member.nick = U("Tom & \"J\" <x> 's|");
    member.head = 7;
    EXPECT_EQ(DemoMemberLine(member),
              U("<li class=\"item\"><img class=\"head\" src=\"/head/7.jpg\" alt=\"\"> <a "
                "class=\"nick\" onclick=\"gFindFriend.openurl(' YWJj','profile')\" "
                "href=\"javascript:void(0);\">Tom &amp; &quot;J&quot; &lt;x&gt; 's|</a></li>"));
    // The token is still set at this point, yet the line must leave it out together with the
    // anchor and put the nickname in a plain span.
    member.linked = false;
    member.nick = U("a<b");
    EXPECT_EQ(DemoMemberLine(member),
              U("<li class=\"item\"><img class=\"head\" src=\"/head/7.jpg\" alt=\"\"> <span "
                "class=\"nick\">a&lt;b</span></li>"));
}

// The program's own page reader finds every member line, token and nickname intact.
TEST(DemoPage, MemberLinesMeetTheReaderContract) {
    const QList<DemoMember> members = DemoDirectory().members(Area(3));
    const QStringList entries = ReadResultPageBytes(BuildDemoPage(Area(3), 25, members));
    // Stops the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(entries.size(), members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const DemoMember& m = members[i];
        const auto pair = SplitMemberEntry(entries[i]);
        // An unlinked member still takes up an entry, which keeps the positions aligned, but that
        // entry can't be split into a token and a nickname.
        if (!m.linked) {
            EXPECT_FALSE(pair.has_value()) << i;
            continue;
        }
        ASSERT_TRUE(pair.has_value()) << i;
        // The reader returns the token with two spaces in front. A token that starts with a space
        // itself therefore comes back with three.
        EXPECT_EQ(pair->Token, U("  ") + m.token) << i;
        EXPECT_EQ(pair->Nick, ExpectedNick(m)) << i;
    }
}

TEST(DemoPage, IsGbkWithOneFriendListAndItsMembersInOrder) {
    const DemoQuery query = Area(4);
    const QList<DemoMember> members = DemoDirectory().members(query);
    const QByteArray bytes = BuildDemoPage(query, 25, members);
    // Decoding and encoding again gives the same bytes only if the whole page is valid GBK. A
    // sequence that can't be decoded would not come back as it was.
    EXPECT_EQ(bytes, Zo::ToGbk(Zo::FromGbk(bytes)));
    const QString page = Zo::FromGbk(bytes);
    EXPECT_FALSE(page.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(page.contains(U("北京市")));
    EXPECT_EQ(page.count(U("friendList")), 1);
    QString expected = U("<ul id=\"friendList\">\n");
    for (const DemoMember& m : members)
        expected += DemoMemberLine(m) + u'\n';
    expected += U("</ul>\n");
    EXPECT_TRUE(page.contains(expected));

    // A page without members still carries the list element, opened and closed with nothing
    // between, which sets it apart from a page with no list at all.
    const QString empty = Zo::FromGbk(BuildDemoPage(Area(40), 25, {}));
    EXPECT_TRUE(empty.contains(U("<ul id=\"friendList\">\n</ul>\n")));
}

TEST(DemoPage, ShapesLeaveOutTheListOrPadAroundIt) {
    const DemoQuery query = Area(1);
    const QList<DemoMember> members = DemoDirectory().members(query);
    // The members are passed in all the same; the false in the shape is what keeps both the list
    // and its items off the page.
    const QString noList = Zo::FromGbk(BuildDemoPage(query, 25, members, {false, 0}));
    EXPECT_FALSE(noList.contains(U("friendList")));
    EXPECT_FALSE(noList.contains(U("<li")));

    const qsizetype mb = 1024 * 1024;
    // The second value of the shape is a size for the whole page, not an amount to add. The fifty
    // member lines alone take more than the 1024 bytes of room allowed above 2 MB.
    const QByteArray huge = BuildDemoPage(query, 25, members, {true, 2 * mb});
    EXPECT_GE(huge.size(), 2 * mb);
    EXPECT_LT(huge.size(), 2 * mb + 1024);
    const QString hugeText = Zo::FromGbk(huge);
    const QString list = TextBetween(hugeText, U("<ul id=\"friendList\">"), U("</ul>"));
    EXPECT_EQ(ReadResultPageBytes(huge).size(), members.size());
    EXPECT_LT(list.size(), 20000); // the padding stays outside
}

TEST(DemoPage, ANestedPageHidesTheListInsideDivs) {
    const DemoQuery query = Area(1);
    const QList<DemoMember> members = DemoDirectory().members(query);
    DemoPageShape shape;
    // Puts this many div elements directly around the list, far beyond the 512 levels named in the
    // reader's message.
    shape.nestedDepth = 100000;
    const QByteArray deep = BuildDemoPage(query, 25, members, shape);
    EXPECT_TRUE(deep.contains(QByteArray("<div>").repeated(100000) + "<ul id=\"friendList\">"));
    try {
        ReadResultPageBytes(deep);
        ADD_FAILURE() << "a page nested 100 000 levels deep was read";
    } catch (const EZoHtmlRefused& e) {
        EXPECT_STREQ(e.what(), "页面嵌套过深 (超过 512 层), 无法读取.");
    }
    // 400 levels together with the page's own elements stay under 512, so the same members must be
    // read in full.
    shape.nestedDepth = 400;
    EXPECT_EQ(ReadResultPageBytes(BuildDemoPage(query, 25, members, shape)).size(), members.size());
}

TEST(DemoResponderRules, ANestedPageIsNestedWhateverElseNamesIt) {
    DemoOptions options;
    // Page 1 is only nested, while page 2 also has a status and page 3 also loses its list.
    // Nesting has to show on all three, and page 4 is the control.
    options.nestedPages = ParseDemoPageSet(U("1,2,3"));
    options.nestedDepth = 3;
    options.statusPages = {{2, 404}};
    options.noListPages = ParseDemoPageSet(U("3"));
    const DemoResponder responder(options);
    DemoRequestTally tally;
    auto ask = [&](int index) {
        return responder.respond(NamePageHead(index), 80, tally, kNow).body;
    };
    EXPECT_TRUE(ask(1).contains("<div><div><div><ul id=\"friendList\">"));
    EXPECT_TRUE(ask(2).contains("<div><div><div><ul id=\"friendList\">"));
    // With the list left out, the divs wrap the notice that stands in its place.
    EXPECT_TRUE(ask(3).contains("<div><div><div><div class=\"notice\">"));
    EXPECT_FALSE(ask(4).contains("<div><div>"));
}

struct QueryCase {
    const char* query;
    int index;
    int type;
    const char* province;
    const char* city;
    const char* name;
    const char* ageTo;
};

TEST(DemoQueryParse, DecodesUtf8AreasAndGbkNames) {
    // Areas arrive as percent-encoded UTF-8 but names as GBK, where %D5%C5%C8%FD is 张三. A trailing
    // %20 stays in the province, a lone percent sign stays as it is, and a plus is not turned into
    // a space. When index appears twice the first one counts, so index=3 followed by index=9 gives
    // 3. The parameters may come in another order.
    const QueryCase cases[] = {
        {"index=1&type=5&province=%E5%8C%97%E4%BA%AC%E5%B8%82&city=%E4%B8%9C%E5%9F%8E%E5%8C%BA", 1,
         5, "北京市", "东城区", "", ""},
        {"index=12&type=5&province=%E9%BB%91%E9%BE%99%E6%B1%9F%E7%9C%81%20&city=&ageFrom=0&ageTo="
         "30&gender=M",
         12, 5, "黑龙江省 ", "", "", "30"},
        {"index=3&type=6&name=%D5%C5%C8%FD", 3, 6, "", "", "张三", ""},
        {"index=3&type=6&name=abc%20def", 3, 6, "", "", "abc def", ""},
        {"index=3&type=6&name=100%&index=9", 3, 6, "", "", "100%", ""},
        {"type=6&name=a+b&index=2", 2, 6, "", "", "a+b", ""},
    };
    for (const QueryCase& c : cases) {
        const DemoQuery q = ParseDemoQuery(c.query);
        EXPECT_EQ(q.index, c.index) << c.query;
        EXPECT_EQ(q.type, c.type) << c.query;
        EXPECT_EQ(q.province, U(c.province)) << c.query;
        EXPECT_EQ(q.city, U(c.city)) << c.query;
        EXPECT_EQ(q.name, U(c.name)) << c.query;
        EXPECT_EQ(q.ageTo, U(c.ageTo)) << c.query;
    }
}

TEST(DemoQueryParse, RefusesMissingOrBadIndexAndType) {
    // A missing index is refused just like one that is zero, negative or not a number; a type has
    // to be present too, and 7 is not one.
    for (const char* query : {"", "type=5", "index=1", "index=0&type=5", "index=-2&type=5",
                              "index=x&type=5", "index=1&type=7", "index=1&type=", "index=&type=6"})
        EXPECT_THROW(ParseDemoQuery(query), std::invalid_argument) << query;
}

TEST(DemoRequestParse, SplitsTheRequestLine) {
    const DemoRequest r = ParseDemoRequest("GET /r/2/findFriend.do?index=1&type=6 HTTP/1.0\r\n"
                                           "Host: x\r\n\r\n");
    EXPECT_EQ(r.method, QByteArray("GET"));
    EXPECT_EQ(r.path, QByteArray("/r/2/findFriend.do"));
    EXPECT_EQ(r.query, QByteArray("index=1&type=6"));
    EXPECT_EQ(r.version, QByteArray("HTTP/1.0"));
    // In turn: an empty request line, a method alone, no version, a target without a leading
    // slash, a space inside the target, and a version that is not HTTP.
    for (const char* head : {"\r\n\r\n", "GET\r\n\r\n", "GET /x\r\n\r\n", "GET x HTTP/1.0\r\n\r\n",
                             "GET /a b HTTP/1.0\r\n\r\n", "GET /x FTP/1\r\n\r\n"})
        EXPECT_THROW(ParseDemoRequest(head), std::invalid_argument) << head;
}

TEST(DemoResponderRules, TheFirstSwitchNamingAPageWins) {
    DemoOptions options;
    // Neighbouring switches share a page, so each answer shows which of the two wins: stall before
    // fail on page 1, fail before status on 2, status before empty on 3, empty before no list on
    // 4.
    options.stallPages = ParseDemoPageSet(U("1"));
    options.failPages = ParseDemoPageSet(U("1,2"));
    options.statusPages = {{2, 401}, {3, 401}};
    options.emptyPages = ParseDemoPageSet(U("3,4"));
    options.noListPages = ParseDemoPageSet(U("4,5"));
    options.hugePages = ParseDemoPageSet(U("5"));
    options.hugeMb = 1;
    const DemoResponder responder(options);
    DemoRequestTally tally;
    auto ask = [&](int index) { return responder.respond(NamePageHead(index), 80, tally, kNow); };
    const DemoResponse stalled = ask(1);
    EXPECT_TRUE(stalled.stall);
    EXPECT_TRUE(stalled.body.contains("friendList")); // the length it promises is a page's
    EXPECT_EQ(ask(2).status, 500);
    EXPECT_EQ(ask(3).status, 401);
    // A status page keeps its normal body; only the code changes.
    EXPECT_TRUE(ask(3).body.contains("friendList"));
    EXPECT_EQ(ask(4).status, 200);
    EXPECT_TRUE(ask(4).body.isEmpty());
    // Page 5 is on both lists, and here the switches combine: the list is gone and the page still
    // reaches its 1 MB.
    EXPECT_FALSE(ask(5).body.contains("friendList"));
    EXPECT_GE(ask(5).body.size(), 1024 * 1024);
    EXPECT_FALSE(ask(6).stall);
    EXPECT_EQ(ask(6).status, 200);
}

TEST(DemoOptionsParse, ReadsPageListsAndStatusPages) {
    EXPECT_TRUE(ParseDemoPageSet(U("all")).contains(12345));
    // The space after the comma is accepted, although an empty entry between two commas is refused
    // below.
    const DemoPageSet set = ParseDemoPageSet(U("2, 5,9"));
    EXPECT_EQ(set.pages, (QSet<int>{2, 5, 9}));
    EXPECT_FALSE(set.contains(3));
    EXPECT_EQ(ParseDemoStatusPage(U("3=404")), std::make_pair(3, 404));
    for (const char* bad : {"", "x", "1,,2", "0", "-1"})
        EXPECT_THROW(ParseDemoPageSet(U(bad)), std::invalid_argument) << bad;
    // 99 and 600 lie just outside the accepted range of status codes.
    for (const char* bad : {"3", "3=", "=404", "3=99", "3=600", "a=404"})
        EXPECT_THROW(ParseDemoStatusPage(U(bad)), std::invalid_argument) << bad;
}

TEST(DemoOptionsParse, ReadsBusyPages) {
    using RA = DemoBusyPage::RetryAfter;
    // The form is page=status, then optionally a number of seconds, or the word date and an offset
    // in seconds. The word may be in capitals, and only the date form takes a negative offset,
    // which gives a moment already past.
    const std::pair<const char*, std::pair<int, DemoBusyPage>> good[] = {
        {"2=503", {2, {503, RA::None, 0}}},
        {"3=429:2", {3, {429, RA::Seconds, 2}}},
        {"4=503:0", {4, {503, RA::Seconds, 0}}},
        {"5=429:date:30", {5, {429, RA::Date, 30}}},
        {"6=503:DATE:-60", {6, {503, RA::Date, -60}}},
    };
    for (const auto& [text, expected] : good) {
        const std::pair<int, DemoBusyPage> parsed = ParseDemoBusyPage(U(text));
        EXPECT_EQ(parsed.first, expected.first) << text;
        EXPECT_EQ(parsed.second, expected.second) << text;
    }
    // Only 429 and 503 count as busy, so 500, 404, 200 and 430 are refused. A colon must be
    // followed by a complete value, and plain seconds must be whole and not negative.
    for (const char* bad : {"", "2", "2=", "=503", "0=503", "2=500", "2=404", "2=200", "2=430",
                            "2=503:", "2=503:x", "2=503:-1", "2=503:1.5", "2=503:date",
                            "2=503:date:", "2=503:when:5", "2=503:date:5:6", "2=503:2:3"})
        EXPECT_THROW(ParseDemoBusyPage(U(bad)), std::invalid_argument) << bad;
}

// The page a request gets when nothing goes wrong.
DemoResponse PlainAnswer(const QByteArray& head) {
    // A fresh tally and default options keep this answer apart from whatever the calling test has
    // already counted.
    DemoRequestTally tally;
    return DemoResponder(DemoOptions()).respond(head, 80, tally, kNow);
}

TEST(DemoResponderRules, ABusyPageIsBusyOnItsFirstRequestOnly) {
    DemoOptions options;
    options.busyPages = {{2, {503, DemoBusyPage::RetryAfter::None, 0}},
                         {3, {429, DemoBusyPage::RetryAfter::Seconds, 2}},
                         {4, {503, DemoBusyPage::RetryAfter::Date, 30}},
                         {5, {429, DemoBusyPage::RetryAfter::Date, -30}}};
    const DemoResponder responder(options);
    // Both requests for a page have to share this tally. With a new one the second request would
    // count as the first and be busy again.
    DemoRequestTally tally;
    struct Busy {
        int index;
        int status;
        // Empty means that the answer must carry no Retry-After header.
        QByteArray retryAfter;
    };
    const Busy cases[] = {{2, 503, ""},
                          {3, 429, "2"},
                          {4, 503, "Sun, 06 Nov 1994 08:50:07 GMT"},
                          {5, 429, "Sun, 06 Nov 1994 08:49:07 GMT"}};
    for (const Busy& c : cases) {
        const DemoResponse busy = responder.respond(NamePageHead(c.index), 80, tally, kNow);
        EXPECT_EQ(busy.status, c.status) << c.index;
        EXPECT_EQ(busy.retryAfter, c.retryAfter) << c.index;
        EXPECT_EQ(busy.head().contains("\r\nRetry-After: " + c.retryAfter + "\r\n"),
                  !c.retryAfter.isEmpty())
            << c.index;
        // For an empty value the check above only rules out a header with nothing in it; this one
        // rules out the header altogether.
        EXPECT_FALSE(busy.head().contains("Retry-After") && c.retryAfter.isEmpty()) << c.index;
        EXPECT_FALSE(busy.body.contains("friendList")) << c.index;
        EXPECT_FALSE(busy.reset || busy.stall) << c.index;

        const DemoResponse again = responder.respond(NamePageHead(c.index), 80, tally, kNow);
        EXPECT_EQ(again.status, 200) << c.index;
        EXPECT_TRUE(again.retryAfter.isEmpty()) << c.index;
        EXPECT_EQ(again.body, PlainAnswer(NamePageHead(c.index)).body) << c.index;
    }
    // The program's own reader takes the dates as meant.
    EXPECT_EQ(RetryAfterSeconds(cases[2].retryAfter, kNow), 30);
    // The date is 30 seconds before kNow, and the reader turns that into no wait rather than a
    // negative one.
    EXPECT_EQ(RetryAfterSeconds(cases[3].retryAfter, kNow), 0);

    const DemoResponse other = responder.respond(NamePageHead(1), 80, tally, kNow);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, PlainAnswer(NamePageHead(1)).body);
}

TEST(DemoResponderRules, EachQueryOfABusyPageIsBusyOnce) {
    DemoOptions options;
    options.busyPages = {{2, {503, DemoBusyPage::RetryAfter::None, 0}}};
    // Each fetch now takes three requests: the plain path and /r/1 are redirected and /r/2
    // answers. If the hops were counted, the busy answer would be used up before the page was
    // reached.
    options.redirects = 2;
    const DemoResponder responder(options);
    DemoRequestTally tally;
    const QByteArray area = "index=2&type=5&province=%E5%8C%97%E4%BA%AC%E5%B8%82&city=";
    // The queries share page 2 and differ in city, age range, gender or name, so each must have a
    // count of its own.
    const QByteArray queries[] = {
        area + "%E4%B8%9C%E5%9F%8E%E5%8C%BA",
        area + "%E8%A5%BF%E5%9F%8E%E5%8C%BA",
        area + "%E4%B8%9C%E5%9F%8E%E5%8C%BA&ageFrom=20&ageTo=30",
        area + "%E4%B8%9C%E5%9F%8E%E5%8C%BA&gender=M",
        "index=2&type=6&name=x",
        "index=2&type=6&name=y",
    };
    // Follows the redirect chain; the hops before the page count for nothing.
    auto fetch = [&](const QByteArray& query) {
        QByteArray path = "/findFriend.do";
        // Ten hops are far more than the two configured. If the chain never ended, the 0 returned
        // would match neither 503 nor 200.
        for (int hop = 0; hop < 10; ++hop) {
            const DemoResponse r = responder.respond(
                "GET " + path + '?' + query + " HTTP/1.0\r\n\r\n", 80, tally, kNow);
            if (r.status != 302)
                return r.status;
            path = "/r/" + QByteArray::number(hop + 1) + "/findFriend.do";
        }
        return 0;
    };
    // All the queries are asked once before any is repeated. If two of them shared a count, the
    // later one would already get 200 here.
    for (const QByteArray& query : queries)
        EXPECT_EQ(fetch(query), 503) << query.toStdString();
    for (const QByteArray& query : queries)
        EXPECT_EQ(fetch(query), 200) << query.toStdString();
    EXPECT_EQ(fetch(area + "%E4%B8%9C%E5%9F%8E%E5%8C%BA"), 200);
    EXPECT_EQ(fetch("index=3&type=6&name=x"), 200);
}

TEST(DemoResponderRules, BusyTimesCountsTheResetsAndBusyAnswersOfEachPage) {
    DemoOptions options;
    options.busyTimes = 3;
    options.busyPages = {{2, {503, DemoBusyPage::RetryAfter::Seconds, 1}},
                         {3, {429, DemoBusyPage::RetryAfter::None, 0}}};
    options.resetPages = ParseDemoPageSet(U("3,4"));
    options.failPages = ParseDemoPageSet(U("4"));
    const DemoResponder responder(options);
    DemoRequestTally tally;
    auto ask = [&](int index) { return responder.respond(NamePageHead(index), 80, tally, kNow); };
    // Each round asks every page exactly once, so the rounds match the counts. That is why the
    // answer for page 4 is stored: a second ask would use up another turn.
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(ask(2).status, 503) << round;
        EXPECT_TRUE(ask(3).reset) << round; // a reset wins over a busy answer
        const DemoResponse reset = ask(4);
        EXPECT_TRUE(reset.reset) << round;
        EXPECT_TRUE(reset.body.isEmpty()) << round;
    }
    const DemoResponse served = ask(2);
    EXPECT_EQ(served.status, 200);
    EXPECT_TRUE(served.body.contains("friendList"));
    // The three resets have used up the count for page 3, so a fourth request is not reset.
    EXPECT_FALSE(ask(3).reset);
    const DemoResponse failing = ask(4); // then the page is what the other switches make it
    EXPECT_FALSE(failing.reset);
    EXPECT_EQ(failing.status, 500);
    EXPECT_FALSE(ask(5).reset);
}

TEST(DemoResponderRules, GarbagePagesAreRandomBytesTheSizeOfThePage) {
    DemoOptions options;
    // Page 2 is also on the no-list switch and page 3 on the empty one, to show which of them
    // still matters for garbage.
    options.garbagePages = ParseDemoPageSet(U("2,3"));
    options.emptyPages = ParseDemoPageSet(U("3"));
    options.noListPages = ParseDemoPageSet(U("2"));
    const DemoResponder responder(options);
    DemoRequestTally tally;
    auto ask = [&](int index) { return responder.respond(NamePageHead(index), 80, tally, kNow); };
    const DemoResponse garbage = ask(2);
    EXPECT_EQ(garbage.status, 200);
    // The size to match is that of the ordinary page with its list, even though page 2 is set to
    // have none.
    const QByteArray page = PlainAnswer(NamePageHead(2)).body;
    EXPECT_EQ(garbage.body.size(), page.size());
    EXPECT_FALSE(garbage.body.contains("<html"));
    EXPECT_FALSE(garbage.body.contains("friendList"));
    // Spread over the whole byte range, not text.
    QSet<char> distinct;
    for (const char c : garbage.body)
        distinct.insert(c);
    // A byte has 256 values, and markup with GBK text would not come near 200 of them; evenly
    // spread bytes of a page's length do.
    EXPECT_GT(distinct.size(), 200);
    EXPECT_EQ(ask(2).body, garbage.body); // the same every time
    EXPECT_TRUE(ask(3).body.isEmpty());   // an empty page stays empty

    DemoQuery other;
    other.type = 6;
    other.name = U("y");
    other.index = 2;
    // A shorter result is the start of a longer one, so the requested length does not influence
    // the bytes.
    EXPECT_EQ(BuildDemoGarbage(other, 4096).left(100), BuildDemoGarbage(other, 100));
    // The size must be met exactly, not rounded up to a whole block.
    EXPECT_EQ(BuildDemoGarbage(other, 13).size(), 13);
    EXPECT_TRUE(BuildDemoGarbage(other, 0).isEmpty());
    DemoQuery next = other;
    // Changes the page number alone, and further down the name alone, to show that either one
    // gives different bytes.
    next.index = 3;
    EXPECT_NE(BuildDemoGarbage(next, 100), BuildDemoGarbage(other, 100));
    next = other;
    next.name = U("z");
    EXPECT_NE(BuildDemoGarbage(next, 100), BuildDemoGarbage(other, 100));
}

TEST(DemoResponderRules, ATruncatedPageAnnouncesItsWholeBodyAndSendsHalf) {
    DemoOptions options;
    options.truncatedPages = ParseDemoPageSet(U("2,3"));
    options.stallPages = ParseDemoPageSet(U("3"));
    const DemoResponder responder(options);
    DemoRequestTally tally;
    const DemoResponse cut = responder.respond(NamePageHead(2), 80, tally, kNow);
    const QByteArray page = PlainAnswer(NamePageHead(2)).body;
    // The response keeps the whole body, from which the announced length is taken; only bodySent
    // cuts it.
    EXPECT_EQ(cut.body, page);
    EXPECT_TRUE(
        cut.head().contains("\r\nContent-Length: " + QByteArray::number(page.size()) + "\r\n"));
    // The half is rounded down, so a body of 5 bytes would send 2.
    EXPECT_EQ(cut.bodySent(), page.left(page.size() / 2));
    EXPECT_TRUE(cut.bodySent().contains("friendList")); // cut inside the member list
    EXPECT_FALSE(cut.bodySent().contains("</ul>"));

    const DemoResponse stalled = responder.respond(NamePageHead(3), 80, tally, kNow);
    EXPECT_TRUE(stalled.stall);
    // Page 3 is on both lists. The stall wins, and the answer is not marked as truncated as well.
    EXPECT_FALSE(stalled.truncated);
    const DemoResponse whole = responder.respond(NamePageHead(4), 80, tally, kNow);
    EXPECT_EQ(whole.bodySent(), whole.body);
}

TEST(DemoResponderRules, AUtf8PageIsTheSamePageInUtf8AndSaysSo) {
    DemoOptions options;
    options.utf8Pages = ParseDemoPageSet(U("1,2"));
    options.statusPages = {{2, 404}};
    const DemoResponder responder(options);
    DemoRequestTally tally;
    // The name is 张三 in GBK bytes, which gives the page Chinese text that must come out right in
    // the other encoding.
    const QByteArray head = NamePageHead(1, "%D5%C5%C8%FD");
    const DemoResponse utf8 = responder.respond(head, 80, tally, kNow);
    EXPECT_EQ(utf8.status, 200);
    EXPECT_TRUE(utf8.head().contains("\r\nContent-Type: text/html; charset=UTF-8\r\n"));
    const QString text = QString::fromUtf8(utf8.body);
    // The bytes survive decoding and encoding unchanged, so the body is valid UTF-8 throughout.
    EXPECT_EQ(text.toUtf8(), utf8.body);
    EXPECT_TRUE(text.contains(U("<meta charset=\"utf-8\">")));
    QString gbkText = Zo::FromGbk(PlainAnswer(head).body);
    // The charset named in the meta element is the one difference allowed; after this replacement
    // the two texts must be equal.
    gbkText.replace(U("<meta charset=\"gbk\">"), U("<meta charset=\"utf-8\">"));
    EXPECT_EQ(text, gbkText);
    EXPECT_TRUE(text.contains(U("名称: 张三")));
    // Read as GBK, some of its byte sequences are no GBK at all.
    EXPECT_TRUE(Zo::FromGbk(utf8.body).contains(QChar::ReplacementCharacter));

    // The encoding combines with a status: page 2 answers 404 and still has its header and meta
    // element say UTF-8.
    const DemoResponse status = responder.respond(NamePageHead(2), 80, tally, kNow);
    EXPECT_EQ(status.status, 404);
    EXPECT_TRUE(status.head().contains("charset=UTF-8"));
    EXPECT_TRUE(status.body.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(responder.respond(NamePageHead(3), 80, tally, kNow)
                    .head()
                    .contains("\r\nContent-Type: text/html; charset=GBK\r\n"));
}

TEST(DemoResponderRules, RedirectPagesLimitTheChainToThem) {
    DemoOptions options;
    options.redirects = 2;
    options.redirectPages = ParseDemoPageSet(U("2"));
    const DemoResponder responder(options);
    DemoRequestTally tally;
    // The port passed to respond ends up in the Location address, and the query is carried along
    // unchanged.
    const DemoResponse first = responder.respond(NamePageHead(2), 8760, tally, kNow);
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.location,
              QByteArray("http://127.0.0.1:8760/r/1/findFriend.do?index=2&type=6&name=x"));
    // With two redirects, /r/2 is the end of the chain and serves the page itself.
    EXPECT_EQ(responder
                  .respond("GET /r/2/findFriend.do?index=2&type=6&name=x HTTP/1.0\r\n\r\n", 8760,
                           tally, kNow)
                  .status,
              200);
    // Pages 1 and 3 are not named, so they are served on the plain path although redirects is 2.
    EXPECT_EQ(responder.respond(NamePageHead(1), 8760, tally, kNow).status, 200);
    EXPECT_EQ(responder.respond(NamePageHead(3), 8760, tally, kNow).status, 200);

    // By default every page goes through the chain.
    EXPECT_TRUE(DemoOptions().redirectPages.contains(12345));
}

} // namespace
