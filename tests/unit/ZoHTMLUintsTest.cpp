#include "ComponentPack/ZoHTMLUints.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QString Inner(const char* page, const char* name = "friendList") {
    TZoReadHTMLElement reader;
    reader.SetHTML(QString::fromUtf8(page));
    return reader.GetElementHtml(QString::fromUtf8(name));
}

TEST(ZoReadHTMLElement, WritesTheMemberLineInTheFormThePageCutterReads) {
    const char* page =
        "<!DOCTYPE html><html><head><title>t</title></head><body>\n"
        "<ul id=\"friendList\">\n"
        "<li class=\"item\"><img class=\"head\" src=\"/head/1.jpg\" alt=\"\"> <a class=\"nick\" "
        "onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
        "href=\"javascript:void(0);\">O&#39;Neil &amp; &quot;Co&quot; 张三</a></li>\n"
        "</ul></body></html>";
    EXPECT_EQ(Inner(page),
              QString::fromUtf8("\n<LI class=item><IMG class=head src=\"/head/1.jpg\" alt=\"\"> "
                                "<A class=nick onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
                                "href=\"javascript:void(0);\">O'Neil &amp; \"Co\" 张三</A></LI>\n"));
}

TEST(ZoReadHTMLElement, SerializesChildrenByTheFixedRules) {
    const struct {
        const char* what;
        const char* page;
        const char* expected;
    } cases[] = {
        {"bare values keep letters digits - _ .", "<div id=x><p a=\"A-b_c.9\" b='x y' c=\"\">t</p></div>",
         "<P a=A-b_c.9 b=\"x y\" c=\"\">t</P>"},
        {"attribute quotes and ampersands escaped", "<div id=x><p t='say \"hi\" &amp; go'></p></div>",
         "<P t=\"say &quot;hi&quot; &amp; go\"></P>"},
        {"attributes in source order, names lower-cased", "<div id=x><a HREF=h CLASS=c ID=i></a></div>",
         "<A href=h class=c id=i></A>"},
        {"text escaped, line breaks kept", "<div id=x>a &lt; b &gt; c\r\nd\n</div>", "a &lt; b &gt; c\nd\n"},
        {"void elements have no end tag", "<div id=x><br><img src=a.png><hr></div>", "<BR><IMG src=a.png><HR>"},
        {"unknown tags keep their name", "<div id=x><foo-bar k=v>t</foo-bar></div>", "<FOO-BAR k=v>t</FOO-BAR>"},
        {"script text stays raw", "<div id=x><script>if (a < b && c) {}</script></div>",
         "<SCRIPT>if (a < b && c) {}</SCRIPT>"},
        {"comments kept", "<div id=x><!-- note --></div>", "<!-- note -->"},
        {"empty element", "<div id=x></div>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Inner(c.page, "x"), QString::fromUtf8(c.expected)) << c.what;
}

TEST(ZoReadHTMLElement, FindsTheFirstElementByIdOrName) {
    EXPECT_EQ(Inner("<p id=friendList>one</p><p id=friendList>two</p>"), QStringLiteral("one"));
    EXPECT_EQ(Inner("<span name=friendList>by name</span><p id=friendList>two</p>"),
              QStringLiteral("by name"));
    EXPECT_EQ(Inner("<div><span><b id=friendList>deep</b></span></div>"), QStringLiteral("deep"));
    // Document order: the outer element comes before one nested inside it.
    EXPECT_EQ(Inner("<div id=friendList><i id=friendList>in</i></div>"),
              QStringLiteral("<I id=friendList>in</I>"));
}

TEST(ZoReadHTMLElement, FailsWhenTheElementIsMissing) {
    for (const char* page : {"", "<html><body><p id=friendlist>case differs</p></body></html>",
                             "<p class=friendList>a class is not an id</p>"}) {
        TZoReadHTMLElement reader;
        reader.SetHTML(QString::fromUtf8(page));
        EXPECT_THROW(reader.GetElementHtml(QStringLiteral("friendList")), EZoElementNotFound) << page;
    }
}

TEST(ZoReadHTMLElement, ANewPageReplacesTheOldOne) {
    TZoReadHTMLElement reader;
    reader.SetHTML(QStringLiteral("<p id=friendList>old</p>"));
    reader.SetHTML(QStringLiteral("<p id=other>new</p>"));
    EXPECT_THROW(reader.GetElementHtml(QStringLiteral("friendList")), EZoElementNotFound);
    EXPECT_EQ(reader.GetElementHtml(QStringLiteral("other")), QStringLiteral("new"));
}

} // namespace
