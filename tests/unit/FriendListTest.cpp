#include "ComponentPack/ZoCodePage.h"
#include "refdata/PublicUnit.h"
#include "search/ResultPageReader.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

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

} // namespace
