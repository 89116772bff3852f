/*
 * Tests a reader that parses an HTML page and writes out the inside of one element, found by id or
 * name, in a fixed form with upper-case tags. SetHTML has to come first and replaces what was
 * loaded; GetElementHtml then searches that document and throws when the element is not there.
 * Pages nested too deeply or built to make the parser's tree explode are refused by SetHTML, which
 * leaves an empty document. The later tests load such pages on the main thread and on a second
 * one, and let several readers live at once to see that their documents stay apart.
 */
#include "ComponentPack/ZoHTMLUints.h"
#include "tests/QtPrinters.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A new reader for each call, so no page can affect the next. A missing element comes out as the
// reader's exception.
QString Inner(const char* page, const char* name = "friendList") {
    TZoReadHTMLElement reader;
    reader.SetHTML(QString::fromUtf8(page));
    return reader.GetElementHtml(QString::fromUtf8(name));
}

TEST(ZoReadHTMLElement, WritesTheMemberLineInTheFormThePageCutterReads) {
    // The expected text differs from the page in form only: tags in capitals, quotes left out
    // where a value is plain ("item") but kept where it has a slash, and entities decoded and
    // written anew, so that in text only the ampersand is escaped again.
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
    // Quotes are escaped inside attribute values but not in text. The "\r\n" becomes "\n" because
    // HTML parsing unifies line breaks before the text is stored.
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
    // The place in the document decides, not the kind of match: a name that comes earlier wins
    // over an id that comes later.
    EXPECT_EQ(Inner("<span name=friendList>by name</span><p id=friendList>two</p>"),
              QStringLiteral("by name"));
    EXPECT_EQ(Inner("<div><span><b id=friendList>deep</b></span></div>"), QStringLiteral("deep"));
    // Document order: the outer element comes before one nested inside it.
    EXPECT_EQ(Inner("<div id=friendList><i id=friendList>in</i></div>"),
              QStringLiteral("<I id=friendList>in</I>"));
}

TEST(ZoReadHTMLElement, FailsWhenTheElementIsMissing) {
    // An empty page loads without an error and simply has no such element. The second page differs
    // only in the case of one letter, so ids are compared exactly.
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
    // Nothing of the first page may be found afterwards, even though the new one lacks the element
    // asked for.
    reader.SetHTML(QStringLiteral("<p id=other>new</p>"));
    EXPECT_THROW(reader.GetElementHtml(QStringLiteral("friendList")), EZoElementNotFound);
    EXPECT_EQ(reader.GetElementHtml(QStringLiteral("other")), QStringLiteral("new"));
}

} // namespace

namespace {

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    // The pages below repeat a piece up to a million times; reserving once avoids copying the
    // growing text again and again.
    out.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Closes its own tags, so what a test leaves open around the list is the only thing that can
// deepen or disturb it.
const char MemberList[] =
    "<ul id=\"friendList\">\n<li class=\"item\"><img class=\"head\" src=\"/head/1.jpg\"> "
    "<a class=\"nick\" onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
    "href=\"javascript:void(0);\">nick</a></li>\n</ul>";
// The anchor alone, for pages where formatting left open earlier may add tags around it within the
// list.
const QString MemberAnchor =
    QStringLiteral("<A class=nick onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
                   "href=\"javascript:void(0);\">nick</A>");
// Has to stay below MemberAnchor, since constants in one file are initialised in the order they
// are written.
const QString MemberLine =
    QStringLiteral("\n<LI class=item><IMG class=head src=\"/head/1.jpg\"> ") + MemberAnchor +
    QStringLiteral("</LI>\n");

// A result page whose member list sits below `open` repeated `times` times.
QString NestedPage(const std::string& open, int times, const std::string& after = "") {
    // The repeated tags are not closed, so each copy that stays open puts the list further down.
    // The text in after comes behind the list but still inside the body.
    return QString::fromStdString("<html><body>" + Repeat(open, times) + MemberList + after +
                                  "</body></html>");
}

// Compared as a whole message. The limit in it also fixes the 507 and 508 divs used below, so the
// three have to change together.
const std::string TooDeep = "页面嵌套过深 (超过 512 层), 无法读取.";

// Bold elements told apart by their ids, so that none replaces another.
std::string ManyBold(int count) {
    std::string out;
    // HTML parsing remembers at most three open formatting elements with the same tag and
    // attributes; different ids keep the whole number remembered.
    for (int i = 0; i < count; ++i)
        out += "<b id=" + std::to_string(i) + ">";
    return out;
}

// The page must be refused with exactly this message; what only names the case in a failure.
struct HostilePage {
    const char* what;
    QString page;
    std::string message;
};

// With 508 divs the depth is html, body, 508, ul, li and the anchor: 513. A self-closing slash
// means nothing on a div, so those stay open too, and in the misnested case the inner div keeps
// the end tag from closing its span. The 150 tables show 450 open tags, but parsing adds a tbody
// to each, which makes 600 levels.
std::vector<HostilePage> HostilePages() {
    return {
        {"100 000 divs", NestedPage("<div>", 100000), TooDeep},
        {"100 000 spans", NestedPage("<span>", 100000), TooDeep},
        {"100 000 self-closed divs, which stay open", NestedPage("<div/>", 100000), TooDeep},
        {"a million spans, then a frameset that drops the body",
         NestedPage("<span>", 1000000, "<frameset><frame></frameset>"), TooDeep},
        {"100 000 misnested spans", NestedPage("<span><div></span>", 50000), TooDeep},
        {"bold text left open in 100 000 links", NestedPage("<a href=x><b>y", 100000), TooDeep},
        {"508 divs: one level too many", NestedPage("<div>", 508), TooDeep},
        {"svg groups", NestedPage("<svg>" + Repeat("<g>", 100000), 1), TooDeep},
        // Deeper than the scan counts: caught once parsed.
        {"tables in cells", NestedPage("<table><tr><td>", 150), TooDeep},
        {"500 bold elements opened again in each of 1000 blocks",
         QString::fromStdString("<div>" + ManyBold(500) + "</div>" + Repeat("<div>x</div>", 1000)),
         "页面结构异常 (未闭合的格式元素过多), 无法读取."},
        {"a select inside svg in a table",
         QStringLiteral("<table><svg><select><desc><select><table>"),
         "页面结构异常 (svg 或 math 中有表格元素), 无法读取."},
    };
}

// Takes the caller's reader, so that the state left behind by the refusal can be examined on the
// same object. Another type of exception is not caught here and would end the test.
void ExpectRefused(TZoReadHTMLElement& reader, const HostilePage& c) {
    try {
        reader.SetHTML(c.page);
        ADD_FAILURE() << c.what << ": read";
    } catch (const EZoHtmlRefused& e) {
        // The message is a std::string, so the texts are compared and not their addresses.
        EXPECT_EQ(e.what(), c.message) << c.what;
    }
    // What is left is an empty document.
    EXPECT_THROW(reader.GetElementHtml(QStringLiteral("friendList")), EZoElementNotFound) << c.what;
}

TEST(ZoReadHTMLElement, RefusesAHostilePageWithoutFallingOver) {
    for (const HostilePage& c : HostilePages()) {
        TZoReadHTMLElement reader;
        ExpectRefused(reader, c);
    }
}

// The page loop reads on a thread of its own, whose stack may be smaller.
TEST(ZoReadHTMLElement, RefusesAHostilePageOnAWorkerThread) {
    // Built before the thread starts, so the worker's small stack is used for reading only.
    const std::vector<HostilePage> pages = HostilePages();
    std::unique_ptr<QThread> worker(QThread::create([&pages] {
        for (const HostilePage& c : pages) {
            TZoReadHTMLElement reader;
            ExpectRefused(reader, c);
        }
    }));
    // Has to be set before start(). With 1 MiB, code that called itself once per level would run
    // out of stack on pages of 100 000 levels.
    worker->setStackSize(1024 * 1024);
    worker->start();
    // The limit of two minutes turns a page that takes endless time into a failure instead of a
    // test that hangs.
    ASSERT_TRUE(worker->wait(QDeadlineTimer(120000)));
}

TEST(ZoReadHTMLElement, ReadsPagesNestedBelowTheLimit) {
    // Each table takes four levels with its added tbody, so 126 of them make 504, and with html,
    // body, ul, li and the anchor 509; one more would give 513. In the other cases thousands of
    // tags are opened, but few are open at the same time, so a plain count of start tags would
    // refuse them wrongly. The same goes for a "<div>" inside a script, comment or attribute
    // value, which opens nothing.
    const struct {
        const char* what;
        QString page;
    } cases[] = {
        // html, body, 507 divs, ul, li and the anchor: 512 levels.
        {"507 divs", NestedPage("<div>", 507)},
        {"126 tables in cells", NestedPage("<table><tr><td>", 126)},
        // Elements the next of their kind closes, and what was left open inside them,
        // do not pile up.
        {"unclosed paragraphs with unclosed fonts", NestedPage("<p><font color=red>x", 5000)},
        {"unclosed list items", NestedPage("<ul>" + Repeat("<li><span>x", 5000) + "</ul>", 1)},
        {"unclosed cells and rows",
         NestedPage("<table>" + Repeat("<tr><td><b>x<td><i>y", 3000) + "</table>", 1)},
        {"unclosed options",
         NestedPage("<select>" + Repeat("<option><b>x", 5000) + "</select>", 1)},
        {"unclosed definitions",
         NestedPage("<dl>" + Repeat("<dt><em>a<dd><em>b", 3000) + "</dl>", 1)},
        {"unclosed links", NestedPage(Repeat("<a href=x>y", 5000), 1)},
        {"bold text across paragraphs", NestedPage(Repeat("<b><p>x</b>y</p>", 5000), 1)},
        {"markup in scripts, comments and attributes",
         NestedPage(
             Repeat("<script>document.write('<div>')</script><!-- <div> --><p title='<div>'>",
                    3000),
             1)},
        {"svg and math",
         NestedPage(
             Repeat("<svg><g><a><title>t</title></a></g><rect/></svg><math><mi>x</mi></math>",
                    3000),
             1)},
    };
    for (const auto& c : cases) {
        TZoReadHTMLElement reader;
        try {
            reader.SetHTML(c.page);
            // Formatting left open before the list may be opened again inside it.
            EXPECT_TRUE(reader.GetElementHtml(QStringLiteral("friendList")).contains(MemberAnchor))
                << c.what;
        } catch (const std::exception& e) {
            // Catches a refusal as well, so the case is named and the remaining pages are still
            // read.
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(ZoReadHTMLElement, ARefusedPageLeavesTheReaderUsable) {
    // One reader for both pages: the refusal must leave nothing that spoils the next load.
    TZoReadHTMLElement reader;
    EXPECT_THROW(reader.SetHTML(NestedPage("<div>", 2000)), EZoHtmlRefused);
    // The list at the deepest level allowed is found and written as at the top.
    reader.SetHTML(NestedPage("<div>", 507));
    // Only divs surround this list, and these are not opened again inside it, so the whole line
    // can be compared and not just the anchor.
    EXPECT_EQ(reader.GetElementHtml(QStringLiteral("friendList")), MemberLine);
}

} // namespace

namespace {

// A list of `members` member lines, about 190 bytes each.
QString PageOf(const char* id, int members) {
    // The id is written without quotes, so it must hold no spaces. Members count from 0: a page of
    // 3 ends with "nick2".
    std::string page = "<html><body><ul id=" + std::string(id) + ">\n";
    for (int i = 0; i < members; ++i)
        page += "<li class=\"item\"><img class=\"head\" src=\"/head/" + std::to_string(i) +
                ".jpg\"> <a class=\"nick\" onclick=\"gFindFriend.openurl('dXNlcjE=','profile')\" "
                "href=\"javascript:void(0);\">nick" +
                std::to_string(i) + "</a></li>\n";
    return QString::fromStdString(page + "</ul></body></html>");
}

// Readers one after another on a thread hand their memory on; readers side by side, a
// page far bigger than the memory kept between pages, a refused page and a reader freed
// on another thread must leave every document its own.
TEST(ZoReadHTMLElement, ReadersInTurnOrSideBySideKeepTheirOwnDocuments) {
    const QString small = PageOf("friendList", 3);
    const QString huge = PageOf("friendList", 10000); // gumbo takes far more than 1 MiB
    // The reader is destroyed on return, so calls in a row are readers in turn, each able to take
    // over the memory of the one before.
    const auto read = [](const QString& page) {
        TZoReadHTMLElement reader;
        reader.SetHTML(page);
        return reader.GetElementHtml(QStringLiteral("friendList"));
    };
    // Both results are taken before another reader is alive and serve as the measure for what
    // follows.
    const QString smallList = read(small);
    const QString hugeList = read(huge);
    // Makes sure the measure itself holds the last member; otherwise two results that are wrong in
    // the same way would compare as equal.
    ASSERT_TRUE(smallList.contains(QStringLiteral("nick2</A>")));
    ASSERT_TRUE(hugeList.contains(QStringLiteral("nick9999</A>")));

    // Stays loaded through the reads below and is asked only after them, so a later reader that
    // wrote into its memory would show up there.
    TZoReadHTMLElement first;
    first.SetHTML(small);
    {
        // Loads the big page while the first reader still holds its own, so the two cannot share
        // the same memory.
        TZoReadHTMLElement second;
        second.SetHTML(huge);
        EXPECT_EQ(second.GetElementHtml(QStringLiteral("friendList")), hugeList);
    }
    // Big, small and refused pages take turns, so that each kind follows each of the others at
    // least once on the same thread.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read(huge), hugeList);
        EXPECT_EQ(read(small), smallList);
        TZoReadHTMLElement refused;
        EXPECT_THROW(refused.SetHTML(NestedPage("<div>", 2000)), EZoHtmlRefused);
    }
    EXPECT_EQ(first.GetElementHtml(QStringLiteral("friendList")), smallList);

    // On the heap, so that it can be loaded on this thread and destroyed on the other.
    auto moved = std::make_unique<TZoReadHTMLElement>();
    moved->SetHTML(small);
    std::unique_ptr<QThread> other(QThread::create([&] {
        EXPECT_EQ(moved->GetElementHtml(QStringLiteral("friendList")), smallList);
        // Freed with its document still loaded, and the other thread then reads a page of its own,
        // which must not be upset by memory that came from elsewhere.
        moved.reset();
        EXPECT_EQ(read(small), smallList);
    }));
    other->start();
    // The thread uses local variables of this test by reference, so the test waits for it before
    // going on.
    ASSERT_TRUE(other->wait(QDeadlineTimer(60000)));
    // This thread lost a document to the other one and must still be able to read.
    EXPECT_EQ(read(small), smallList);
    // Nothing loaded is an empty document.
    EXPECT_THROW(TZoReadHTMLElement().GetElementHtml(QStringLiteral("friendList")),
                 EZoElementNotFound);
}

} // namespace
