/*
 * Tests the helpers that cut and encode text: two ways of splitting, the search between two
 * markers, and percent encoding. They are called directly with short inputs, and no test depends
 * on another.
 */
#include "ComponentPack/ZoBasisUnits.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(SplitToArray, KeepsEveryPieceUntrimmed) {
    // There is one piece more than there are delimiters, so empty text still gives one empty
    // piece, and an empty delimiter gives the whole text.
    EXPECT_EQ(SplitToArray(U("a;;b; "), U(";")), QStringList({U("a"), U(""), U("b"), U(" ")}));
    EXPECT_EQ(SplitToArray(U(""), U(";")), QStringList({U("")}));
    EXPECT_EQ(SplitToArray(U("a;b"), U("")), QStringList({U("a;b")}));
    EXPECT_EQ(SplitToArray(U("|"), U("|")), QStringList({U(""), U("")}));
    EXPECT_EQ(SplitToArray(U("a||b"), U("||")), QStringList({U("a"), U("b")}));
}

TEST(SplitToList, TrimsOnlyTheLastPiece) {
    EXPECT_EQ(SplitToList(U("a;;b; "), U(";")), QStringList({U("a"), U(""), U("b"), U("")}));
    // Only "b\r\n" loses its white space; " a " keeps both blanks.
    EXPECT_EQ(SplitToList(U(" a ; b\r\n"), U(";")), QStringList({U(" a "), U("b")}));
    EXPECT_EQ(SplitToList(U(""), U(";")), QStringList({U("")}));
    // With no delimiter the only piece is also the last, so it is trimmed; the control character
    // at its end goes too.
    EXPECT_EQ(SplitToList(U("\t x \x01"), U("")), QStringList({U("x")}));
}

struct BetweenCase {
    const char* text;
    const char* begin;
    const char* end;
    const char* expected;
};

TEST(TextBetween, FollowsTheMarkerRules) {
    // The result starts right after the begin marker, whatever stands there: "[B" found in
    // "[b]name" leaves the "]" in the result.
    const BetweenCase cases[] = {
        {"xx[b]name[/B]yy", "[B", "[/B]", "]name"},  // letter case of the markers ignored
        {"[/B]xx[b]name", "[B", "[/B]", ""},         // end marker before the begin marker
        {"abc<A x</A>", "<A", "</A>", " x"},
        {"abc<a x</a>", "<A", "</A>", " x"},
        {"<A no end", "<A", "</A>", ""},             // end marker missing
        {"xyz</A>", "<A", "</A>", "yz"},             // begin missing: from the second char
        {"<A</A>", "<A", "</A>", ""},
        {"<A", "<A", "<A", ""},                      // end overlaps the begin marker
        {"<A \xE4\xB8\xAD</A><A b</A>", "<A", "</A>", " \xE4\xB8\xAD"}, // first anchor only
        {"\xC3\x84<A x</A>", "\xC3\xA4<A", "</A>", "A x"}, // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBetween(U(c.text), U(c.begin), U(c.end)), U(c.expected)) << c.text;
}

TEST(PercentEncode, EncodesEveryUtf8Byte) {
    EXPECT_EQ(PercentEncode(U("abc")), U("%61%62%63"));
    EXPECT_EQ(PercentEncode(U(" ")), U("%20"));
    EXPECT_EQ(PercentEncode(U("\n")), U("%0A"));
    EXPECT_EQ(PercentEncode(U("")), U(""));
    // Three characters of three UTF-8 bytes each give nine groups. Letters are encoded as well, as
    // "abc" shows, so the result is longer than usual URL encoding.
    EXPECT_EQ(PercentEncode(U("北京市")), U("%E5%8C%97%E4%BA%AC%E5%B8%82"));
    EXPECT_EQ(PercentEncode(U("黑龙江省 ")), U("%E9%BB%91%E9%BE%99%E6%B1%9F%E7%9C%81%20"));
}

} // namespace
