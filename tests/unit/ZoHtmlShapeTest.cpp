#include "ComponentPack/ZoHtmlShape.h"

#include <gumbo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// How deep the elements of the tree the parser builds nest (html is 1).
int ParsedDepth(const std::string& html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    struct Level {
        const GumboVector* children;
        unsigned next;
    };
    std::vector<Level> levels{{&output->document->v.document.children, 0}};
    int deepest = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->length) {
            levels.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(level.children->data[level.next++]);
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            deepest = std::max(deepest, static_cast<int>(levels.size()));
            levels.push_back({&node->v.element.children, 0});
        }
    }
    gumbo_destroy_output(&options, output);
    return deepest;
}

// The scan must not count more levels than the parser builds (or an ordinary page would
// be refused), and on markup that nests it must count at least half of them (or a hostile
// page would reach the parser).
TEST(ScanHtmlShape, CountsAtMostTheParsedDepthAndAtLeastHalfOfIt) {
    const char* shapes[] = {
        // Plain nesting, and end tags the parser ignores.
        "<div>",
        "<span>",
        "<b>",
        "<div/>",
        "<x-custom>",
        "<span><div></span>",
        "<div><object></div>",
        "<h1><span>",
        "<li><section>",
        "<li><ul></li>",
        "<option><span>",
        "<dl><dt><dd>",
        "<ul><li>",
        "<font><i>",
        // Tables, foreign content and templates.
        "<table><tr><td>",
        "<table><tr><td><span>",
        "<div><table><tr><td></div>",
        "<em><table><td>x",
        "<svg><g>",
        "<svg><title><div>",
        "<math><mi><div>",
        "<select><template><div>",
        "<ruby><rt><span>",
        "<table><select><td><span>",
        "<table><select></table><div>",
        "<template><form>",
        "<select><template><div></template>",
        "<svg><svg><b>",
        // Formatting elements opened again.
        "<a href=x><b>y",
        "<a><b>x</a>",
        "<div><b>x</div>y",
        "<b id=1><div><b id=2></div>x",
        "<b><div></b>",
        "<a><div>",
        "<nobr><div>",
        "<b><i><div></b>x</div>",
        // Elements that the next of their kind, or the end of their parent, closes.
        "<p>",
        "<li>",
        "<td>",
        "<p><span>",
        "<p><font>x",
        "<li><span>x",
        "<dd><span>",
        "<p><b>x<p>y",
        "<b><p>x</b>y</p>",
        "<b><div></b></div>",
        "<a href=x>y",
        "<button><div>",
        "<i><p></i>",
        "<object><div></object>",
        "<select><div></select>",
        "<table><td><span>x",
        // Markup that is text.
        "<script><div></script>",
        "<!-- <div> -->",
        "<textarea><div></textarea>",
        "<p title='<div>'>",
        "<style>div{}</style><div></div>",
        "<script><!--<script></script><div>--></script>",
    };
    for (const char* shape : shapes) {
        const std::string html = "<!DOCTYPE html><html><body>" + Repeat(shape, 1500);
        const int parsed = ParsedDepth(html);
        const TZoHtmlShape scanned = ScanHtmlShape(html, 1 << 30, 1L << 40);
        EXPECT_FALSE(scanned.ForeignTablePart) << shape;
        EXPECT_LE(scanned.Depth, parsed) << shape;
        EXPECT_GE(2 * scanned.Depth + 4, parsed) << shape;
    }
}

TEST(ScanHtmlShape, StopsOncePastALimit) {
    EXPECT_EQ(ScanHtmlShape(Repeat("<div>", 100000), 1024, 1000).Depth, 1025);
    EXPECT_EQ(ScanHtmlShape(Repeat("<div>", 1000), 1024, 1000).Depth, 1000);
    // 100 bold elements, each opened again in every later block: 100 per block.
    std::string bold;
    for (int i = 0; i < 100; ++i)
        bold += "<b id=" + std::to_string(i) + ">";
    const std::string page = "<div>" + bold + "</div>" + Repeat("<div>x</div>", 50);
    EXPECT_EQ(ScanHtmlShape(page, 1024, 1L << 40).Reopened, 50 * 100);
    EXPECT_EQ(ScanHtmlShape(page, 1024, 1000).Reopened, 1100);
    // Alike ones are kept three at a time.
    EXPECT_EQ(ScanHtmlShape("<div>" + Repeat("<b>", 100) + "</div>" + Repeat("<div>x</div>", 50),
                            1024, 1L << 40)
                  .Reopened,
              50 * 3);
}

TEST(ScanHtmlShape, FindsTablePartsInSvgOrMath) {
    const struct {
        const char* html;
        bool found;
    } cases[] = {
        {"<table><svg><select><desc><select><table>", true},
        {"<math><td>", true},
        {"<svg><g><tr>x</tr></g></svg>", true},
        {"<svg><font><select>", true},
        {"<svg><g><select/></g></svg>", false},          // closed at once
        {"<svg><foreignObject><select>", false},         // HTML again
        {"<svg><title><table><tr><td>x</table>", false}, // HTML again
        {"<svg><table>", false},                         // ends the svg
        {"<table><tr><td><select><option>", false},
        {"<svg></svg><select>", false},
        {"<!-- <svg><select> -->", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanHtmlShape(c.html, 1024, 1000).ForeignTablePart, c.found) << c.html;
}

} // namespace
