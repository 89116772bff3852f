#pragma once

#include <string_view>

// What one pass over the tags of an HTML text tells before it is parsed, so that a
// hostile page can be refused before the parser spends time (quadratic in the depth),
// stack or memory on it, or trips over markup it cannot handle.
struct TZoHtmlShape {
    // How deeply the elements nest, estimated by following the rules by which tags open
    // and close elements, so far as they decide the depth. On ordinary pages it stays at
    // or a little below the depth of the parsed tree.
    int Depth = 0;
    // An svg or math element named like a part of a table or a select ("<svg><select>"):
    // never meaningful, and the parser aborts on some of them.
    bool ForeignTablePart = false;
    // Formatting elements opened again because they were closed by other elements before
    // text or a tag that continues them: each one is a new element in the parsed tree, and
    // a few hundred left open can make a small page huge.
    long Reopened = 0;
};

// Stops as soon as the depth passes depthLimit, the reopened elements pass reopenLimit or
// a foreign table part turns up.
TZoHtmlShape ScanHtmlShape(std::string_view html, int depthLimit, long reopenLimit);
