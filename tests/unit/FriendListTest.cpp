#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoHTMLUints.h"
#include "refdata/PublicUnit.h"
#include "search/ResultPageReader.h"
#include "tests/QtPrinters.h"
#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoPage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// One member line as the element reader writes it.
std::string Anchor(const std::string& token, const std::string& nick) {
    return "<A class=nick onclick=\"gFindFriend.openurl('" + token +
           "','profile')\" href=\"javascript:void(0);\">" + nick + "</A>";
}

std::string Line(const std::string& token, const std::string& nick) {
    return "<LI><IMG class=head src=\"/h.jpg\"> " + Anchor(token, nick) + "</LI>";
}

TEST(ExtractFriendList, CutsEveryHeadLineIntoOneEntry) {
    const struct {
        const char* what;
        std::string markup;
        QStringList expected;
    } cases[] = {
        {"a contract line", Line("dXNlcjE=", "Tom"), {U("  dXNlcjE=|Tom")}},
        {"CR, LF and CR LF all break lines",
         Line("YQ==", "a") + "\r\n" + Line("Yg==", "b") + "\r" + Line("Yw==", "c") + "\n",
         {U("  YQ==|a"), U("  Yg==|b"), U("  Yw==|c")}},
        {"lines without head are skipped", "<LI>no face</LI>\n" + Line("YQ==", "a"), {U("  YQ==|a")}},
        {"HEAD in upper case is not head", "<LI>HEAD " + Anchor("YQ==", "a") + "</LI>", {}},
        {"head without an anchor still counts", "<LI><IMG class=head></LI>", {U("")}},
        {"lower-case tags are still cut",
         "head <a class=nick onclick=\"gFindFriend.openurl('YQ==','profile')\" href=\"javascript:void(0);\">a</a>",
         {U("  YQ==|a")}},
        {"attribute markers must match exactly",
         "head <A class=\"nick\" onclick=\"gFindFriend.openurl('YQ==','profile')\" href=\"javascript:void(0);\">a</A>",
         {U(" class=\"nick\" YQ==|a")}},
        {"two anchors: only the first counts", Line("YQ==", "a") + Anchor("Yg==", "b"), {U("  YQ==|a")}},
        {"the same member twice gives two entries", Line("YQ==", "a") + "\n" + Line("YQ==", "a"),
         {U("  YQ==|a"), U("  YQ==|a")}},
        {"nickname with | keeps both pieces in the entry", Line("YQ==", "x|y"), {U("  YQ==|x|y")}},
        {"empty token and nickname", Line("", ""), {U("  |")}},
        {"chinese and escaped nickname", Line("YQ==", "张三 &amp; 'x'"), {U("  YQ==|张三 &amp; 'x'")}},
        {"no line breaks: one line, one entry", Line("YQ==", "a") + Line("Yg==", "b"), {U("  YQ==|a")}},
        {"empty markup", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFriendList(QString::fromStdString(c.markup)), c.expected) << c.what;
}

TEST(SplitMemberEntry, TakesTheFirstTwoPieces) {
    const struct {
        const char* entry;
        bool hasPair;
        const char* token;
        const char* nick;
    } cases[] = {
        {"  dXNlcjE=|Tom", true, "  dXNlcjE=", "Tom"},
        {"  YQ==|x|y", true, "  YQ==", "x"},
        {"|", true, "", ""},
        {"  YQ==|", true, "  YQ==", ""},
        {"no bar", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto pair = SplitMemberEntry(U(c.entry));
        ASSERT_EQ(pair.has_value(), c.hasPair) << c.entry;
        if (pair) {
            EXPECT_EQ(pair->Token, U(c.token)) << c.entry;
            EXPECT_EQ(pair->Nick, U(c.nick)) << c.entry;
        }
    }
}

TEST(ReadResultPageBytes, ReadsAGbkPageDownToEntries) {
    const QString page = U("<html><head><meta charset=\"gbk\"></head><body>\n"
                           "<div id=\"header\"><a href=\"/\">首页</a> head</div>\n"
                           "<ul id=\"friendList\">\n"
                           "<li class=\"item\"><img class=\"head\" src=\"/head/1.jpg\" alt=\"\"> "
                           "<a class=\"nick\" onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
                           "href=\"javascript:void(0);\">小明 &amp; 朋友</a></li>\n"
                           "<li class=\"item\"><img class=\"head\" src=\"/head/2.jpg\" alt=\"\"></li>\n"
                           "</ul></body></html>");
    EXPECT_EQ(ReadResultPageBytes(Zo::ToGbk(page)),
              QStringList({U("  dXNlcjE=|小明 &amp; 朋友"), U("")}));
}

TEST(ReadResultPageBytes, EmptyBodyListsNobodyAndMissingListFails) {
    EXPECT_TRUE(ReadResultPageBytes(QByteArray()).isEmpty());
    EXPECT_TRUE(ReadResultPageBytes("<ul id=friendList></ul>").isEmpty());
    EXPECT_THROW(ReadResultPageBytes("<html><body>maintenance</body></html>"), std::exception);
}

TEST(ZoCodePage, ConvertsGbkBothWays) {
    EXPECT_EQ(Zo::ToGbk(U("北京abc")), QByteArray("\xB1\xB1\xBE\xA9" "abc"));
    EXPECT_EQ(Zo::FromGbk(QByteArray("\xB1\xB1\xBE\xA9" "abc")), U("北京abc"));
    EXPECT_EQ(Zo::ToGbk(U("a\xF0\x9F\x98\x80\xE0\xB8\x81" "b")), QByteArray("a??b")); // no GBK form
    EXPECT_EQ(Zo::FromGbk(QByteArray("a\xFF" "b")), U("a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(Zo::FromGbk(QByteArray("a\xB1")), U("a\xEF\xBF\xBD")); // cut-off pair
    EXPECT_EQ(Zo::ToGbk(QString()), QByteArray());
}

// The page path cuts the UTF-8 markup; it must give what cutting the same markup as text
// gives, whatever the lines hold.
TEST(ExtractFriendListUtf8, CutsLikeTheTextForm) {
    const std::string cases[] = {
        Line("dXNlcjE=", "Tom"),
        Line("YQ==", "a") + "\r\n" + Line("Yg==", "b") + "\r" + Line("Yw==", "c") + "\n\n\r\r\n",
        Line("YQ==", "张三 &amp; 'x'") + "\n" + Line("5byg", "😀|x"),
        "<LI><IMG class=head></LI>",
        "head <a class=nick onclick=\"gFindFriend.openurl('YQ==','profile')\" "
        "href=\"javascript:void(0);\">a</a>",
        // No "<A": the cut starts at the second character, here inside a character
        // that takes 3 or 4 UTF-8 bytes (and two UTF-16 units).
        "张head x</A>", "😀head x</A>y", "hhead</A>", "head</A>",
        // Markers before, on top of and inside each other.
        "head </A> <A x</A>", "head <A</A>", "head <A></A>", "head <A", "head <a </a",
        "head <A class=niclass=nickck</A>", "head <A ','profile','profile')')</A>",
        "head <A onclick=\"gFindFriend.openurl(onclick=\"gFindFriend.openurl('''x</A>",
        "head <A \" href=\"javascript:void(0);\"\" href=\"javascript:void(0);\">>x</A>",
        "head <A class=nick','profile')class=nick|</A>",
        std::string("head <A a\0b|c\0</A>", 19),
        "", "\n", "head", "HEAD <A x</A>",
    };
    for (const std::string& markup : cases)
        EXPECT_EQ(ExtractFriendListUtf8(markup), ExtractFriendList(QString::fromStdString(markup)))
            << markup;

    // Lines made of the markers, their pieces and characters of every UTF-8 length.
    const std::vector<std::string> pieces = {
        "<A", "<a", "</A>", "</a>", "head", "HEAD", "class=nick", "class=ni", "ck",
        "','profile')", "','prof", "ile')", "onclick=\"gFindFriend.openurl('",
        "\" href=\"javascript:void(0);\">", "|", " ", "x", "é", "张", "😀", "\r", "\n", "\r\n"};
    std::mt19937 random(20240611);
    for (int i = 0; i < 3000; ++i) {
        std::string markup;
        const int count = std::uniform_int_distribution<int>(0, 24)(random);
        for (int k = 0; k < count; ++k)
            markup += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        ASSERT_EQ(ExtractFriendListUtf8(markup), ExtractFriendList(QString::fromStdString(markup)))
            << markup;
    }
}

// GBK straight to UTF-8 must be the same text as GBK to UTF-16, bad bytes included, and
// however ASCII, pairs whose second byte is ASCII and other bytes follow each other.
TEST(ZoCodePage, DecodesGbkToUtf8AsToText) {
    std::mt19937 random(7);
    const auto any = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes;
        const int size = any(0, 64);
        const int highShare = any(0, 100);
        for (int k = 0; k < size; ++k)
            bytes += static_cast<char>(any(0, 99) < highShare ? any(0x80, 0xFF)
                                       : any(0, 9) == 0        ? any(0, 0x3F)
                                                               : any(0x40, 0x7F));
        ASSERT_EQ(QString::fromStdString(Zo::FromGbkToUtf8(bytes)), Zo::FromGbk(bytes))
            << bytes.toHex().constData();
    }
    EXPECT_EQ(Zo::FromGbkToUtf8(QByteArray("\xB1\xB1\xBE\xA9" "a\xFF\0b", 8)),
              std::string("北京a\xEF\xBF\xBD\0b", 12));
    // A pair whose second byte is ASCII, next to ASCII.
    EXPECT_EQ(Zo::FromGbkToUtf8(QByteArray("x\x81\x40yz")),
              Zo::FromGbk("x\x81\x40yz").toStdString());
    EXPECT_EQ(Zo::FromGbkToUtf8(QByteArray("x\x81\x40yz")).size(), std::string("x丂yz").size());
}

// Reading a page from its bytes must give what the text path through the reader gives:
// demo pages with every hard case, and pages with bytes that are not GBK in the list.
TEST(ReadResultPageBytes, GivesWhatTheTextPathGives) {
    const DemoDirectory directory;
    QList<QByteArray> pages;
    for (int index = 1; index <= 3; ++index) {
        DemoQuery query;
        query.province = U("北京市");
        query.city = U("东城区");
        query.index = index;
        pages << BuildDemoPage(query, directory.pageLimit(query), directory.members(query));
    }
    QByteArray bad = pages[0];
    for (qsizetype at = bad.indexOf("friendList") + 40; at < bad.size(); at += 97)
        bad[at] = static_cast<char>(0x80 + at % 128);
    pages << bad;
    pages << QByteArray("<ul id=friendList>\n<li>\xD5\xC5head</A>\n<li>head \xFF<A x\xB1</A></ul>");
    for (const QByteArray& page : pages) {
        TZoReadHTMLElement reader;
        reader.SetHTML(Zo::FromGbk(page));
        const QStringList expected =
            ExtractFriendList(reader.GetElementHtml(QStringLiteral("friendList")));
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(ReadResultPageBytes(page), expected);
    }
}

} // namespace
