/*
 * Drives the string helper through tables of cases, with a fresh helper from NewStringHelper for
 * each case. Positions, split parts and delete indexes count from 1 in UTF-16 code units, and a
 * position of 0 means not found; the two BStr calls count GBK bytes instead. Editing calls take a
 * flag that decides whether the helper keeps the result or only returns it, so those cases run
 * both ways on one helper.
 */
#include "ComponentPack/ZoStringHelper.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Decodes the literals as UTF-8, so that 中 becomes one UTF-16 unit and not three separate
// characters.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One editing operation, run once with the flag clear and once with it set.
struct EditCase {
    const char* name;
    const char* start;
    // Takes the helper and the flag, and hands the flag on as the last argument of the call under
    // test.
    std::function<QString(IZoStringHelper&, bool)> edit;
    const char* expected;
};

TEST(StringHelper, EditsKeepTheirResultOnlyWhenAsked) {
    // Replace goes from left to right and does not search its own output: in "aaa" the first "aa"
    // becomes "b" and one "a" is left, giving "ba". Delete(2, 3) on "abcdef" removes b, c and d; a
    // count that is too long is cut at the end, and an index outside the text changes nothing.
    // Replace respects case, while ProvisionStr finds "<A" when asked for "<a".
    const EditCase cases[] = {
        {"RightStr", "12:07", [](auto& h, bool u) { return h.RightStr(2, u); }, "07"},
        {"RightStr all", "12:07", [](auto& h, bool u) { return h.RightStr(5, u); }, "12:07"},
        {"RightStr 0", "abc", [](auto& h, bool u) { return h.RightStr(0, u); }, ""},
        {"RightStr <0", "abc", [](auto& h, bool u) { return h.RightStr(-1, u); }, ""},
        {"LeftStr", "abc", [](auto& h, bool u) { return h.LeftStr(2, u); }, "ab"},
        {"LeftStr long", "abc", [](auto& h, bool u) { return h.LeftStr(10, u); }, "abc"},
        {"LeftStr <0", "abc", [](auto& h, bool u) { return h.LeftStr(-3, u); }, ""},
        {"Replace", "aaa", [](auto& h, bool u) { return h.Replace(U("aa"), U("b"), u); }, "ba"},
        {"Replace no rescan", "abcab",
         [](auto& h, bool u) { return h.Replace(U("b"), U("bb"), u); }, "abbcabb"},
        {"Replace case", "Aba", [](auto& h, bool u) { return h.Replace(U("a"), U("x"), u); },
         "Abx"},
        {"Replace remove", "a-b-c", [](auto& h, bool u) { return h.Replace(U("-"), U(""), u); },
         "abc"},
        {"Replace empty pattern", "abc",
         [](auto& h, bool u) { return h.Replace(U(""), U("x"), u); }, "abc"},
        {"Delete", "abcdef", [](auto& h, bool u) { return h.Delete(2, 3, u); }, "aef"},
        {"Delete cut at end", "abcdef", [](auto& h, bool u) { return h.Delete(6, 10, u); },
         "abcde"},
        {"Delete index 0", "abcdef", [](auto& h, bool u) { return h.Delete(0, 2, u); }, "abcdef"},
        {"Delete past end", "abcdef", [](auto& h, bool u) { return h.Delete(7, 1, u); }, "abcdef"},
        {"Delete count 0", "abcdef", [](auto& h, bool u) { return h.Delete(1, 0, u); }, "abcdef"},
        {"Delete count <0", "abcdef", [](auto& h, bool u) { return h.Delete(1, -2, u); }, "abcdef"},
        {"Split", "a,b,c", [](auto& h, bool u) { return h.Split(U(","), 2, u); }, "b"},
        {"Split past end", "a,b,c", [](auto& h, bool u) { return h.Split(U(","), 4, u); }, ""},
        {"ProvisionStr", "<A x</A>",
         [](auto& h, bool u) { return h.ProvisionStr(U("<a"), U("</a>"), u); }, " x"},
        {"LeftBStr", "中文ab", [](auto& h, bool u) { return h.LeftBStr(4, u); }, "中文"},
        {"RightBStr", "中文ab", [](auto& h, bool u) { return h.RightBStr(3, u); }, "ab"},
    };
    for (const auto& c : cases) {
        // The same helper serves both calls, so the one with the flag clear must leave the text
        // alone or the second would start from the wrong text.
        auto kept = NewStringHelper(U(c.start));
        EXPECT_EQ(c.edit(*kept, false), U(c.expected)) << c.name;
        EXPECT_EQ(kept->ToString(), U(c.start)) << c.name << ": changed without the flag";
        EXPECT_EQ(c.edit(*kept, true), U(c.expected)) << c.name;
        EXPECT_EQ(kept->ToString(), U(c.expected)) << c.name << ": flag set, not kept";
    }
}

struct ByteCutCase {
    const char* text;
    // Counted in GBK bytes; zero and negative values give an empty text, and too large ones the
    // whole text.
    int length;
    const char* left;
    const char* right;
};

// GBK of 中文ab is D6 D0 | CE C4 | 61 | 62: cuts inside a character drop that character.
TEST(StringHelper, ByteCutsCountGbkBytesAndNeverSplitACharacter) {
    // Taking 3 bytes from the right of 中文 starts at D0, the second byte of 中. The characters begin
    // at bytes 0 and 2, so the cut moves on to 2 and gives 文. Read from the cut itself, D0 CE
    // would pass for a character.
    const ByteCutCase cases[] = {
        {"中文ab", 0, "", ""},
        {"中文ab", -1, "", ""},
        {"中文ab", 1, "", "b"},
        {"中文ab", 2, "中", "ab"},
        {"中文ab", 3, "中", "ab"},
        {"中文ab", 4, "中文", "文ab"},
        {"中文ab", 5, "中文a", "文ab"},
        {"中文ab", 6, "中文ab", "中文ab"},
        {"中文ab", 99, "中文ab", "中文ab"},
        // D0 and CE are also lead bytes: only a walk from the start finds the boundaries.
        {"中文", 3, "中", "文"},
        {"a中", 1, "a", ""},
        {"", 3, "", ""},
    };
    for (const auto& c : cases) {
        auto h = NewStringHelper(U(c.text));
        EXPECT_EQ(h->LeftBStr(c.length, false), U(c.left)) << c.text << " " << c.length;
        EXPECT_EQ(h->RightBStr(c.length, false), U(c.right)) << c.text << " " << c.length;
    }
}

TEST(StringHelper, CountsAndConverts) {
    auto h = NewStringHelper(U("中文a😀"));
    // Three characters of one unit each, and the emoji as a surrogate pair: 3 + 2 = 5.
    EXPECT_EQ(h->Count(), 5); // UTF-16 code units
    // The emoji has no GBK form and gives one question mark for the pair, not two. The literal is
    // in two pieces because the letter a is a hex digit and would otherwise be read as part of the
    // last escape.
    EXPECT_EQ(h->ToAnsiString(), QByteArray("\xD6\xD0\xCE\xC4"
                                            "a?"));
    // Each UTF-8 byte is escaped, plain ASCII too: the letter a becomes %61.
    EXPECT_EQ(h->ToUTF8Encode(), U("%E4%B8%AD%E6%96%87%61%F0%9F%98%80"));
    EXPECT_EQ(NewStringHelper(h->ToUTF8Encode())->ToUTF8Decode(), U("中文a😀"));
    // The empty part between two separators is kept.
    EXPECT_EQ(NewStringHelper(U("a,,b"))->SplitToStringArray(U(",")),
              QStringList({U("a"), U(""), U("b")}));
    h->Clear();
    EXPECT_EQ(h->ToString(), U(""));
    EXPECT_EQ(h->Count(), 0);
}

struct PosCase {
    const char* text;
    const char* sub;
    int offset; // 0: use Pos
    int expected;
};

TEST(StringHelper, FindsOneBasedPositions) {
    // The result counts from the start of the text, not from the offset: looking for "bc" from 3
    // gives 5. A match may begin at the offset itself, as with offset 2, but must fit in what is
    // left, so offset 6 finds nothing. An empty search text and a negative offset also give 0.
    const PosCase cases[] = {
        {"abcabc", "bc", 0, 2},  {"abcabc", "x", 0, 0},   {"abcabc", "", 0, 0},
        {"", "a", 0, 0},         {"abc", "abcd", 0, 0},   {"abcabc", "BC", 0, 0},
        {"abcabc", "bc", 1, 2},  {"abcabc", "bc", 2, 2},  {"abcabc", "bc", 3, 5},
        {"abcabc", "bc", 5, 5},  {"abcabc", "bc", 6, 0},  {"abcabc", "bc", 0 - 1, 0},
        {"abcabc", "abc", 4, 4}, {"abcabc", "abc", 5, 0}, {"abcabc", "", 1, 0},
    };
    for (const auto& c : cases) {
        auto h = NewStringHelper(U(c.text));
        const int got = c.offset == 0 ? h->Pos(U(c.sub)) : h->PosEx(U(c.sub), c.offset);
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.sub << " @" << c.offset;
    }
}

// Stands apart from the table above because offset 0 there selects Pos, so PosEx would never get
// it.
TEST(StringHelper, PosExOffsetZeroFindsNothing) {
    EXPECT_EQ(NewStringHelper(U("abc"))->PosEx(U("a"), 0), 0);
}

TEST(StringHelper, AddsNumbersInDecimalAndGeneralFormat) {
    struct AddCase {
        std::function<void(IZoStringHelper&)> add;
        const char* expected;
    };
    // The argument's type picks the overload, hence the typed literals. Floating-point numbers get
    // 15 significant digits: 0.1f shows its float error once widened, and a number with 16 digits
    // before the point switches to an exponent. Lists are joined without a separator, so 1, -2, 3
    // gives "1-23", and an empty list adds nothing.
    const AddCase cases[] = {
        {[](auto& h) { h.Add(U("文")); }, "文"},
        {[](auto& h) { h.Add(int32_t{-5}); }, "-5"},
        {[](auto& h) { h.Add(std::numeric_limits<int32_t>::min()); }, "-2147483648"},
        {[](auto& h) { h.Add(std::numeric_limits<int64_t>::max()); }, "9223372036854775807"},
        {[](auto& h) { h.Add(uint16_t{65535}); }, "65535"},
        {[](auto& h) { h.Add(uint32_t{4294967295u}); }, "4294967295"},
        {[](auto& h) { h.Add(0.5f); }, "0.5"},
        {[](auto& h) { h.Add(0.1f); }, "0.100000001490116"},
        {[](auto& h) { h.Add(0.1); }, "0.1"},
        {[](auto& h) { h.Add(1.0 / 3); }, "0.333333333333333"},
        {[](auto& h) { h.Add(100.0); }, "100"},
        {[](auto& h) { h.Add(-0.25); }, "-0.25"},
        {[](auto& h) { h.Add(123456789012345.0); }, "123456789012345"},
        {[](auto& h) { h.Add(1234567890123456.0); }, "1.23456789012346e+15"},
        {[](auto& h) {
             h.Add(QList<QString>{U("a"), U(""), U("b")});
         },
         "ab"},
        {[](auto& h) {
             h.Add(QList<int32_t>{1, -2, 3});
         },
         "1-23"},
        {[](auto& h) { h.Add(QList<int64_t>{int64_t{1} << 40}); }, "1099511627776"},
        {[](auto& h) {
             h.Add(QList<uint16_t>{65535, 0});
         },
         "655350"},
        {[](auto& h) {
             h.Add(QList<uint32_t>{4294967295u, 1});
         },
         "42949672951"},
        {[](auto& h) {
             h.Add(QList<float>{0.5f, 0.1f});
         },
         "0.50.100000001490116"},
        {[](auto& h) {
             h.Add(QList<double>{0.5, 2.0});
         },
         "0.52"},
        {[](auto& h) { h.Add(QList<double>{}); }, ""},
    };
    for (const auto& c : cases) {
        // Starts with some text to show that Add appends and does not replace.
        auto h = NewStringHelper(U("x="));
        c.add(*h);
        EXPECT_EQ(h->ToString(), U("x=") + U(c.expected));
    }
}

// Both helpers are alive at once, so text held in common would show up in the second one.
TEST(StringHelper, HelpersDoNotShareTheirText) {
    auto a = NewStringHelper(U("a"));
    auto b = NewStringHelper(U("b"));
    a->Add(U("1"));
    EXPECT_EQ(a->ToString(), U("a1"));
    EXPECT_EQ(b->ToString(), U("b"));
}

} // namespace
