/*
 * Checks how the character set of a result page is chosen and how that choice carries through to
 * the members read from it. The first two tests pass short strings straight to PageCharset and
 * IsUtf8Label; the last builds whole pages from the demo directory and sends their bytes through
 * ReadResultPageBytes. There the list read from the GBK page is the reference, and each UTF-8 page
 * must equal it or differ from it, depending on what names its charset.
 */
#include "search/PageCharset.h"
#include "ComponentPack/ZoCodePage.h"
#include "search/ResultPageReader.h"
#include "tests/QtPrinters.h"
#include "tools/demo-directory/DemoPage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Gives the charset as text, so that a failed comparison prints a readable name; whatever is not
// Utf8 counts as GBK.
const char* Name(TPageCharset charset) {
    return charset == TPageCharset::Utf8 ? "UTF-8" : "GBK";
}

TEST(PageCharset, TheBomThenTheHeaderThenTheFirstMetaThatNamesOneDecide) {
    // GBK is also the answer when nothing is named, so a row that expects Gbk shows that a UTF-8
    // label was passed over only where its body holds one, as in the rows with the meta in a
    // comment or after <body>.
    const struct {
        const char* what;
        const char* contentType;
        const char* body;
        TPageCharset expected;
    } cases[] = {
        {"nothing named", "text/html", "<html><head><title>t</title></head>", TPageCharset::Gbk},
        {"no header at all", "", "<ul id=friendList></ul>", TPageCharset::Gbk},
        {"header UTF-8", "text/html; charset=UTF-8", "<html>", TPageCharset::Utf8},
        {"header utf8, quoted, no blank", "text/html;charset=\"utf8\"", "", TPageCharset::Utf8},
        {"header with blanks around =", "text/html; Charset = utf-8 ", "", TPageCharset::Utf8},
        {"header after another parameter", "text/html; q=1; charset=utf-8", "", TPageCharset::Utf8},
        {"header GBK", "text/html; charset=GBK", "", TPageCharset::Gbk},
        {"header gb2312", "text/html; charset=gb2312", "", TPageCharset::Gbk},
        {"header gb18030", "text/html; charset=GB18030", "", TPageCharset::Gbk},
        {"header ISO-8859-1 (a servlet's default)", "text/html; charset=ISO-8859-1", "",
         TPageCharset::Gbk},
        {"header GBK wins over a UTF-8 meta", "text/html; charset=GBK",
         "<head><meta charset=\"utf-8\">", TPageCharset::Gbk},
        {"empty header charset leaves it to the meta",
         "text/html; charset=", "<head><meta charset=utf-8>", TPageCharset::Utf8},
        {"meta charset", "text/html", "<!DOCTYPE html><html><head><meta charset=\"utf-8\">",
         TPageCharset::Utf8},
        {"meta charset single-quoted, self-closed", "", "<head><meta charset='UTF-8'/>",
         TPageCharset::Utf8},
        {"http-equiv, upper case", "",
         "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">",
         TPageCharset::Utf8},
        {"meta gbk", "", "<head><meta charset=\"gbk\">", TPageCharset::Gbk},
        {"first meta naming one wins", "",
         "<head><meta charset=\"gb2312\"><meta charset=\"utf-8\">", TPageCharset::Gbk},
        {"metas naming none are passed over", "",
         "<head><meta name=\"charset-note\" content=\"x\"><meta charset=utf-8>",
         TPageCharset::Utf8},
        {"a meta in a comment does not count", "",
         "<head><!-- <meta charset=\"utf-8\"> --><title>t</title>", TPageCharset::Gbk},
        {"a meta after <body> does not count", "", "<head></head><BODY><meta charset=\"utf-8\">",
         TPageCharset::Gbk},
        {"not a meta element", "", "<head><metadata charset=\"utf-8\">", TPageCharset::Gbk},
        {"UTF-8 byte-order mark", "text/html; charset=GBK", "\xEF\xBB\xBF<html>",
         TPageCharset::Utf8},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Name(PageCharset(c.contentType, c.body)), Name(c.expected)) << c.what;
}

TEST(PageCharset, KnowsTheLabelsOfUtf8) {
    // Case and surrounding blanks make no difference to a label.
    for (const char* label : {"utf-8", "UTF8", " utf-8 ", "unicode-1-1-utf-8", "x-unicode20utf8"})
        EXPECT_TRUE(IsUtf8Label(label)) << label;
    // The whole label has to match: "utf-8x" has one character too many and "utf" stops short, and
    // both are refused.
    for (const char* label : {"", "utf-16", "utf-8x", "gbk", "utf"})
        EXPECT_FALSE(IsUtf8Label(label)) << label;
}

// The demo directory's page for a query, in GBK and in UTF-8, with or without the meta.
QByteArray DemoPage(bool utf8, bool meta) {
    // The query is the same on every call, so two pages differ only in their encoding and meta,
    // and the lists read from them can be compared.
    DemoQuery query;
    query.province = U("北京市");
    query.city = U("东城区");
    query.index = 1;
    // Built anew for each page; the comparisons rely on it giving the same members for the same
    // query every time.
    const DemoDirectory directory;
    DemoPageShape shape;
    shape.utf8 = utf8;
    shape.metaCharset = meta;
    return BuildDemoPage(query, directory.pageLimit(query), directory.members(query), shape);
}

// A page that names UTF-8 gives the members its GBK twin gives; one that does not is read
// as GBK, and its Chinese nicknames come out garbled.
TEST(ReadResultPageBytes, ReadsAPageThatNamesUtf8AsUtf8) {
    const QStringList expected = ReadResultPageBytes(DemoPage(false, true));
    ASSERT_EQ(expected.size(), 50);
    const QString text = expected.join(u'\n');
    // ASCII text reads the same in GBK and UTF-8, so the EXPECT_NE checks below could not hold
    // without at least one nickname character from U+4E00 up.
    ASSERT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x4E00;
    })) << "no Chinese nickname to tell the charsets apart";
    const QByteArray utf8 = DemoPage(true, true);
    // UTF-8 bytes without a meta, so only the header or the byte-order mark given in each call can
    // name the charset.
    const QByteArray bare = DemoPage(true, false);
    EXPECT_EQ(ReadResultPageBytes(utf8), expected) << "meta";
    EXPECT_EQ(ReadResultPageBytes(bare, "text/html; charset=utf-8"), expected) << "header";
    EXPECT_EQ(ReadResultPageBytes("\xEF\xBB\xBF" + bare, "text/html"), expected) << "BOM";
    EXPECT_NE(ReadResultPageBytes(bare, "text/html"), expected) << "nothing named";
    // The header outranks the meta, so these UTF-8 bytes are decoded as GBK although the same page
    // read correctly by its meta above.
    EXPECT_NE(ReadResultPageBytes(utf8, "text/html; charset=gbk"), expected) << "header GBK";
    // The GBK page stays GBK whatever meta the header overrides.
    EXPECT_EQ(ReadResultPageBytes(DemoPage(false, false), "text/html; charset=GB2312"), expected);
}

} // namespace
