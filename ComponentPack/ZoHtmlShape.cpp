#include "ComponentPack/ZoHtmlShape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The scan follows the tag rules of an HTML5 tree builder only as far as they decide how
// deep elements nest: which tags open nothing, which tags close what, which end tags are
// ignored, which formatting elements are opened again, where foreign (svg, math) content
// starts and ends, and where text runs to a closing tag.

namespace {

// Names are compared as views: the length first, and no strlen of the literal.
using namespace std::string_view_literals;

// What a tag name means for the nesting. The first ChainCount bits name the chains kept
// on every open element (see TOpenElements).
enum Kind : unsigned {
    Special = 1u << 0,       // an ordinary end tag is not looked for past it
    Scope = 1u << 1,         // a special end tag is not looked for past it
    ButtonScope = 1u << 2,   // an open p is not looked for past it
    ListItemScope = 1u << 3, // an open li is not looked for past it by an end tag
    ListStop = 1u << 4,      // an open li, dd or dt is not looked for past it by a start tag
    ForeignRoot = 1u << 5,   // svg or math content starts
    Integration = 1u << 6,   // HTML content again inside svg or math
    Html = 1u << 7,          // (of an open element) not an svg or math element
    ChainCount = 8,
    Void = 1u << 8,      // has no content
    NotOpened = 1u << 9, // html, head, body, colgroup: opens nothing that counts
    ClosesP = 1u << 10,  // closes an open p first
    Heading = 1u << 11,
    Breakout = 1u << 12,   // ends svg or math content
    RawText = 1u << 13,    // text up to its own end tag
    PlainText = 1u << 14,  // text up to the end of the page
    TablePart = 1u << 15,  // picks the parser's table or select mode
    Formatting = 1u << 16, // opened again after being closed by other elements
    Marker = 1u << 17,     // formatting elements outside are not opened again inside
    NoReopen = 1u << 18,   // does not open closed formatting elements again first
    HeadOnly = 1u << 19,   // belongs in the head: leaves room for a frameset
    Foreign = 1u << 20,    // (of an open element) an svg or math element
};

unsigned KindOf(const std::string& name) {
    static const std::unordered_map<std::string, unsigned> kinds = [] {
        std::unordered_map<std::string, unsigned> k;
        const auto add = [&k](std::initializer_list<const char*> names, unsigned kind) {
            for (const char* n : names)
                k[n] |= kind;
        };
        add({"area",  "base", "basefont", "bgsound", "br",    "col",     "embed",
             "frame", "hr",   "image",    "img",     "input", "isindex", "keygen",
             "link",  "meta", "param",    "source",  "track", "wbr"},
            Void);
        add({"body", "colgroup", "head", "html"}, NotOpened);
        add({"form", "select"}, Special);
        add({"address", "applet",   "article",    "aside",   "blockquote", "button",   "caption",
             "center",  "dd",       "details",    "dialog",  "dir",        "div",      "dl",
             "dt",      "fieldset", "figcaption", "figure",  "footer",     "frameset", "h1",
             "h2",      "h3",       "h4",         "h5",      "h6",         "header",   "hgroup",
             "li",      "listing",  "main",       "marquee", "menu",       "nav",      "noscript",
             "object",  "ol",       "p",          "pre",     "section",    "summary",  "table",
             "tbody",   "td",       "template",   "tfoot",   "th",         "thead",    "tr",
             "ul"},
            Special);
        add({"applet", "caption", "marquee", "object", "table", "td", "th", "template"}, Scope);
        add({"mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"},
            Integration | Special | Scope);
        add({"svg", "math"}, ForeignRoot);
        add({"button"}, ButtonScope);
        add({"ol", "ul"}, ListItemScope);
        add({"address", "article", "aside", "blockquote", "center",     "details",   "dialog",
             "dir",     "div",     "dl",    "fieldset",   "figcaption", "figure",    "footer",
             "header",  "hgroup",  "main",  "menu",       "nav",        "ol",        "p",
             "section", "summary", "ul",    "h1",         "h2",         "h3",        "h4",
             "h5",      "h6",      "pre",   "listing",    "form",       "plaintext", "li",
             "dd",      "dt",      "table", "hr",         "xmp"},
            ClosesP);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, Heading);
        add({"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
             "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
             "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
             "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
             "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"},
            Breakout);
        add({"iframe", "noembed", "noframes", "script", "style", "textarea", "title", "xmp"},
            RawText);
        add({"plaintext"}, PlainText);
        add({"base", "basefont", "bgsound", "frame", "frameset", "head", "html", "link", "meta",
             "noframes", "noscript", "script", "style", "template", "title"},
            HeadOnly);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
             "tt", "u"},
            Formatting);
        add({"applet", "caption", "marquee", "object", "td", "th", "template"}, Marker);
        add({"caption", "colgroup", "frameset", "html", "select", "tbody", "td", "template",
             "tfoot", "th", "thead", "tr"},
            TablePart);
        // Start tags that do not open closed formatting elements again: blocks, table
        // parts and what belongs in the head.
        add({"base",    "basefont", "bgsound", "body",  "caption", "col",      "colgroup",
             "frame",   "frameset", "head",    "html",  "iframe",  "link",     "meta",
             "noembed", "noframes", "param",   "rb",    "rp",      "rt",       "rtc",
             "script",  "source",   "style",   "tbody", "td",      "template", "textarea",
             "tfoot",   "th",       "thead",   "title", "tr",      "track"},
            NoReopen);
        for (auto& [name, kind] : k) {
            if (kind & ClosesP)
                kind |= NoReopen;
            if (kind & Scope)
                kind |= ButtonScope | ListItemScope;
            if ((kind & Special) && name != "address"sv && name != "div"sv && name != "p"sv)
                kind |= ListStop;
        }
        k["xmp"] &= ~NoReopen;
        return k;
    }();
    const auto it = kinds.find(name);
    return it == kinds.end() ? 0u : it->second;
}

enum class TText { Markup, Raw, Plain };

// The elements an HTML tree builder would hold open, as far as the tags tell: the rules
// by which start and end tags close elements, and reopen formatting elements, are
// followed where they decide the depth.
class TOpenElements {
public:
    int Depth() const { return static_cast<int>(FOpen.size()); }
    bool ForeignTablePart() const { return FForeignTablePart; }
    long Reopened() const { return FReopened; }
    bool InForeign() const { return Stop(ForeignRoot) > Stop(Integration); }

    // How the text after this start tag is read. attributes: the tag's text after its
    // name, trimmed, to tell formatting elements apart.
    TText Start(const std::string& name, unsigned kind, bool selfClosing,
                std::string_view attributes) {
        if (FInFrameset) {
            // Only framesets nest in a frameset; everything else but noframes is ignored.
            if (name == "frameset"sv)
                Push(name, kind);
            return name == "noframes"sv ? TText::Raw : TText::Markup;
        }
        if (!(kind & HeadOnly))
            FFramesetOk = false;
        if (InSelect()) {
            // A select takes options and templates and ignores every other tag but those
            // that end it.
            if (name == "script"sv)
                return TText::Raw;
            if (name == "option"sv || name == "optgroup"sv) {
                if (TopName() == "option"sv)
                    PopTo(Depth() - 1);
                if (name == "optgroup"sv && TopName() == "optgroup"sv)
                    PopTo(Depth() - 1);
                Push(name, kind);
                return TText::Markup;
            }
            if (name == "template"sv) { // its content is read as in the body
                Push(name, kind);
                FList.push_back({-1, {}, -1, true});
                return TText::Markup;
            }
            if (name != "select"sv && name != "input"sv && name != "keygen"sv &&
                name != "textarea"sv && !EndsSelectInTable(name))
                return TText::Markup;
            PopTo(Top({"select"}));
            if (name == "select"sv)
                return TText::Markup;
        }
        if (kind & Breakout)
            while (InForeign())
                PopTo(Stop(ForeignRoot));
        if (InForeign() || (kind & ForeignRoot)) {
            // Inside svg or math, "svg" and "math" are elements of the content they are in.
            if (InForeign())
                kind &= ~ForeignRoot;
            else
                Reopen();
            if (!selfClosing) { // "/>" closes foreign elements only
                // Of svg and math elements only the integration points are special.
                const bool integration = (kind & Integration) && IsIntegrationPoint(name);
                Push(name, Foreign | (kind & (ForeignRoot | (integration ? ~0u : 0u))));
                FForeignTablePart = FForeignTablePart || (kind & TablePart);
            }
            return TText::Markup;
        }
        if (kind & Integration) // an HTML element of that name is an ordinary one
            kind &= ~(Integration | Special | Scope | ButtonScope | ListItemScope | ListStop);
        if (name == "frameset"sv) {
            // Taken only on a page with nothing in its body yet: drops the body.
            if (FFramesetOk) {
                PopTo(0);
                while (!FList.empty())
                    if (FList.back().marker)
                        FList.pop_back();
                    else
                        Unlist(static_cast<int>(FList.size()) - 1);
                Push(name, kind);
                FInFrameset = true;
            }
            return TText::Markup;
        }
        if (name == "li"sv || name == "dd"sv || name == "dt"sv) {
            // An open item of the kind closes, unless something special lies in between.
            const int item = name == "li"sv ? Top({"li"}) : Top({"dd", "dt"});
            if (InScope(item, ListStop))
                PopTo(item);
        }
        if (kind & ClosesP) {
            const int p = Top({"p"});
            if (InScope(p, ButtonScope))
                PopTo(p);
        }
        if (!CloseBefore(name, kind))
            return TText::Markup;
        if (!(kind & NoReopen))
            Reopen();
        if (name == "select"sv) {
            Push(name, kind);
            return TText::Markup;
        }
        if (kind & PlainText)
            return TText::Plain;
        if (kind & RawText)
            return TText::Raw;
        if (name == "form"sv) {
            // Outside a template a form opens only while no other is open.
            const bool inTemplate = Top({"template"}) >= 0;
            if (FFormOpen && !inTemplate)
                return TText::Markup;
            FFormOpen = FFormOpen || !inTemplate;
        }
        if (kind & (Void | NotOpened))
            return TText::Markup;
        Push(name, kind);
        if (kind & Formatting)
            AddFormatting(attributes);
        else if (kind & Marker)
            FList.push_back({-1, {}, -1, true});
        return TText::Markup;
    }

    void End(const std::string& name, unsigned kind) {
        if (FInFrameset) {
            const int at = name == "frameset"sv ? Top({"frameset"}) : -1;
            if (at >= 0)
                PopTo(at);
            return;
        }
        if (InSelect()) {
            if (name == "option"sv || name == "optgroup"sv) {
                if (name == "optgroup"sv && TopName() == "option"sv && Depth() > 1 &&
                    FNames[static_cast<size_t>(FOpen[FOpen.size() - 2].id)] == "optgroup"sv)
                    PopTo(Depth() - 1);
                if (TopName() == name)
                    PopTo(Depth() - 1);
                return;
            }
            if (name == "select"sv || EndsSelectInTable(name)) {
                PopTo(Top({"select"}));
                if (name == "select"sv)
                    return;
            } else if (name != "template"sv) {
                return;
            }
        }
        const int id = Id(name);
        int at = Top(id);
        if (Depth() > 0 && (FOpen.back().kind & Foreign) && at > Stop(Html)) {
            PopTo(at); // within the svg or math content; past it, HTML rules apply
            return;
        }
        if (at >= 0 && (FOpen[static_cast<size_t>(at)].kind & Foreign))
            return; // which match HTML elements only
        if ((kind & Formatting) && EndFormatting(id))
            return;
        if (name == "form"sv && Top({"template"}) < 0) {
            // Closes the open form alone; what it holds stays open.
            FFormOpen = false;
            if (InScope(at, Scope))
                RemoveBetween(at, at);
            return;
        }
        if (kind & Heading) {
            at = Top({"h1", "h2", "h3", "h4", "h5", "h6"}); // any heading closes the open one
        } else if (name == "table"sv) {
            if (at > Top({"template"}))
                PopTo(at);
            return;
        } else if (name == "tr"sv || name == "td"sv || name == "th"sv || name == "tbody"sv ||
                   name == "thead"sv || name == "tfoot"sv || name == "caption"sv) {
            const int context = TableContext();
            if (at > context) // of the innermost table only
                PopTo(at);
            else if (name != "td"sv && name != "th"sv && Top({"td", "th"}) > context)
                PopTo(context + 1); // closes the open cell, and the row it stood in
            return;
        }
        const unsigned open = at >= 0 ? FOpen[static_cast<size_t>(at)].kind : kind;
        const unsigned scope = name == "p"sv      ? ButtonScope
                               : name == "li"sv   ? ListItemScope
                               : (open & Special) ? Scope
                                                  : Special;
        if (InScope(at, scope))
            PopTo(at);
    }

    // Text in the body opens closed formatting elements again.
    void Text() {
        if (FInFrameset)
            return;
        FFramesetOk = false;
        if (!InSelect() && !InForeign())
            Reopen();
    }

private:
    struct TEntry {
        int id = -1;
        unsigned kind = 0;
        int serial = 0; // tells this element from a copy opened again
        bool marker = false;
        // Per chain: the innermost open element at or below this one that belongs to it.
        std::array<int, ChainCount> chain{-1, -1, -1, -1, -1, -1, -1, -1};
    };

    // An entry of the list of formatting elements, or a marker (id -1).
    struct TFormatting {
        int id = -1;
        std::string attributes;
        int serial = -1; // of the element, or of the copy that replaced it
        bool marker = false;
    };

    // Elements moved at most this far down the stack when one below them leaves it; past
    // that the element stays, which only counts more.
    static constexpr int MaxShift = 256;

    // The innermost open element of a chain; -1 when none is open.
    int Stop(unsigned chainBit) const {
        return FOpen.empty() ? -1
                             : FOpen.back().chain[static_cast<size_t>(std::countr_zero(chainBit))];
    }

    // Whether the open element at index is reached before an element of the chain.
    bool InScope(int index, unsigned chainBit) const {
        return index >= 0 && Stop(chainBit) <= index;
    }

    int Id(const std::string& name) {
        // A tag's name is asked for more than once in a row.
        if (FLastId >= 0 && FNames[static_cast<size_t>(FLastId)] == name)
            return FLastId;
        const auto [it, added] = FIds.try_emplace(name, static_cast<int>(FNames.size()));
        if (added) {
            FNames.push_back(name);
            FPositions.emplace_back();
            FListed.push_back(0);
        }
        FLastId = it->second;
        return it->second;
    }

    // The id of a name the rules look for, known by the address of its literal: the
    // rules ask for a few such names at every tag, hashing each would cost more.
    int Id(const char* literal) {
        for (const auto& [known, id] : FLiteralIds)
            if (known == literal)
                return id;
        const int id = Id(std::string(literal));
        FLiteralIds.emplace_back(literal, id);
        return id;
    }

    // Where the innermost open element of that name is; -1 when none is.
    int Top(int id) const {
        const std::vector<int>& at = FPositions[static_cast<size_t>(id)];
        return at.empty() ? -1 : at.back();
    }

    int Top(std::initializer_list<const char*> names) {
        int top = -1;
        for (const char* n : names)
            top = std::max(top, Top(Id(n)));
        return top;
    }

    // Where the listed element is on the stack; -1 when it is not open.
    int IndexOf(const TFormatting& f) const {
        return f.marker ? -1 : FIndex[static_cast<size_t>(f.serial)];
    }

    // The last entry of that name after the last marker; -1 when there is none.
    int Listed(int id) const {
        if (FListed[static_cast<size_t>(id)] == 0)
            return -1;
        for (int i = static_cast<int>(FList.size()) - 1;
             i >= 0 && !FList[static_cast<size_t>(i)].marker; --i)
            if (FList[static_cast<size_t>(i)].id == id)
                return i;
        return -1;
    }

    void Unlist(int slot) {
        const TFormatting& f = FList[static_cast<size_t>(slot)];
        --FListed[static_cast<size_t>(f.id)];
        FInList[static_cast<size_t>(f.serial)] = false;
        FList.erase(FList.begin() + slot);
    }

    // Lists the element just opened; of three alike after the last marker the oldest
    // goes.
    void AddFormatting(std::string_view attributes) {
        const TEntry& e = FOpen.back();
        int alike = 0;
        int oldest = -1;
        for (int i = static_cast<int>(FList.size()) - 1;
             FListed[static_cast<size_t>(e.id)] >= 3 && i >= 0 &&
             !FList[static_cast<size_t>(i)].marker;
             --i) {
            const TFormatting& f = FList[static_cast<size_t>(i)];
            if (f.id == e.id && f.attributes == attributes) {
                ++alike;
                oldest = i;
            }
        }
        if (alike >= 3)
            Unlist(oldest);
        FList.push_back({e.id, std::string(attributes), e.serial, false});
        ++FListed[static_cast<size_t>(e.id)];
        FInList[static_cast<size_t>(e.serial)] = true;
    }

    // Opens again, in order, the listed formatting elements after the last marker that
    // are no longer open.
    void Reopen() {
        if (FList.empty() || FList.back().marker || IndexOf(FList.back()) >= 0)
            return;
        size_t first = FList.size() - 1;
        while (first > 0 && !FList[first - 1].marker && IndexOf(FList[first - 1]) < 0)
            --first;
        for (size_t i = first; i < FList.size(); ++i) {
            TFormatting& f = FList[i];
            PushId(f.id, KindOf(FNames[static_cast<size_t>(f.id)]));
            FInList[static_cast<size_t>(f.serial)] = false;
            f.serial = FOpen.back().serial;
            FInList[static_cast<size_t>(f.serial)] = true;
            ++FReopened;
        }
    }

    // An end tag of a listed formatting element; false when it is handled as any other.
    bool EndFormatting(int id) {
        const int slot = Listed(id);
        if (slot < 0)
            return false;
        const int at = IndexOf(FList[static_cast<size_t>(slot)]);
        if (at >= 0 && !InScope(at, Scope))
            return true; // ignored
        if (at >= 0)
            Close(at);
        Unlist(slot);
        return true;
    }

    // Closes a formatting element the way the adoption agency does, as far as the depth
    // goes: with nothing special opened inside, it closes with what it holds; otherwise it
    // leaves the stack together with what lies between it and the first special element
    // inside, except formatting elements, and the rest stays open.
    void Close(int at) {
        if (Stop(Special) < at) {
            PopTo(at);
            return;
        }
        if (Depth() - at > MaxShift)
            return;
        int block = at + 1;
        while (!(FOpen[static_cast<size_t>(block)].kind & Special))
            ++block;
        RemoveBetween(at, block);
    }

    bool IsListed(int serial) const { return FInList[static_cast<size_t>(serial)]; }

    // Closes what this start tag closes; false when the tag is ignored where it stands.
    bool CloseBefore(const std::string& name, unsigned kind) {
        if (kind & Heading) {
            if (Depth() > 0 && (KindOf(FNames[static_cast<size_t>(FOpen.back().id)]) & Heading))
                PopTo(Depth() - 1); // a heading straight inside a heading closes it
        } else if (name == "option"sv || name == "optgroup"sv) {
            if (Depth() > 0 && Top(Id("option")) == Depth() - 1)
                PopTo(Depth() - 1);
        } else if (name == "a"sv || name == "nobr"sv) {
            // A second link (or nobr) closes the first.
            const int id = Id(name);
            if (name == "nobr"sv)
                Reopen();
            const int slot = name == "a"sv || InScope(Top(id), Scope) ? Listed(id) : -1;
            if (slot >= 0) {
                const int at = IndexOf(FList[static_cast<size_t>(slot)]);
                if (at >= 0)
                    Close(at);
                Unlist(slot);
            }
        } else if (name == "button"sv) {
            const int open = Top(Id(name));
            if (InScope(open, Scope))
                PopTo(open);
        } else if (name == "table"sv) {
            const int table = Top({"table"});
            if (table >= 0 && Top({"td", "th", "caption", "template"}) < table)
                PopTo(table); // a table straight inside a table closes it
        } else if (name == "caption"sv || name == "tbody"sv || name == "thead"sv ||
                   name == "tfoot"sv) {
            const int table = TableContext();
            if (table < 0)
                return false;
            PopTo(table + 1);
        } else if (name == "tr"sv) {
            const int table = TableContext();
            if (table < 0)
                return false;
            PopTo(std::max(table, Top({"tbody", "thead", "tfoot"})) + 1);
        } else if (name == "td"sv || name == "th"sv) {
            const int table = TableContext();
            if (table < 0)
                return false;
            PopTo(std::max(table, Top({"tbody", "thead", "tfoot", "tr"})) + 1);
        } else if (IsRubyPart(name) && InScope(Top({"ruby"}), Scope)) {
            // Closes what ends by itself: list items, paragraphs, options and ruby parts.
            static const std::array<std::string_view, 10> implied = {
                "dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
            const bool keepRtc = name == "rp"sv || name == "rt"sv;
            while (Depth() > 0) {
                const std::string& top = FNames[static_cast<size_t>(FOpen.back().id)];
                if ((keepRtc && top == "rtc"sv) ||
                    std::find(implied.begin(), implied.end(), top) == implied.end())
                    break;
                PopTo(Depth() - 1);
            }
        }
        return true;
    }

    // What the parts of a table belong to: the innermost table, or a template opened
    // inside it (a template holds table parts of its own); -1 when there is neither.
    int TableContext() { return Top({"table", "template"}); }

    // Inside a select (and not in a template opened inside it).
    bool InSelect() { return Top({"select"}) > Top({"template"}); }

    const std::string& TopName() const {
        static const std::string none;
        return FOpen.empty() ? none : FNames[static_cast<size_t>(FOpen.back().id)];
    }

    // A select inside a table ends at a tag of the table's structure.
    bool EndsSelectInTable(const std::string& name) {
        return (name == "caption"sv || name == "table"sv || name == "tbody"sv ||
                name == "tfoot"sv || name == "thead"sv || name == "tr"sv || name == "td"sv ||
                name == "th"sv) &&
               Top({"table"}) >= 0;
    }

    // Whether the element about to open in svg or math content lets HTML in again: which
    // names do depends on the content it is in.
    bool IsIntegrationPoint(const std::string& name) const {
        const int root = Stop(ForeignRoot);
        const bool svg =
            root < 0 || FNames[static_cast<size_t>(FOpen[static_cast<size_t>(root)].id)] == "svg"sv;
        if (svg)
            return name == "foreignobject"sv || name == "desc"sv || name == "title"sv;
        return name != "foreignobject"sv && name != "desc"sv && name != "title"sv;
    }

    static bool IsRubyPart(const std::string& name) {
        return name == "rb"sv || name == "rp"sv || name == "rt"sv || name == "rtc"sv;
    }

    void Push(const std::string& name, unsigned kind) { PushId(Id(name), kind); }

    // Opens an element; serial -1: a new one.
    void PushId(int id, unsigned kind, int serial = -1) {
        const int index = Depth();
        TEntry e = FOpen.empty() ? TEntry{} : FOpen.back();
        e.id = id;
        if (serial < 0) {
            e.serial = static_cast<int>(FIndex.size());
            FIndex.push_back(index);
            FInList.push_back(false);
        } else {
            e.serial = serial;
            FIndex[static_cast<size_t>(serial)] = index;
        }
        if (!(kind & Foreign))
            kind |= Html;
        e.kind = kind;
        e.marker = (kind & Marker) != 0;
        for (size_t c = 0; c < ChainCount; ++c)
            if (kind & (1u << c))
                e.chain[c] = index;
        FOpen.push_back(e);
        FPositions[static_cast<size_t>(id)].push_back(index);
    }

    // Takes the top element off the stack, nothing else.
    void Drop() {
        const TEntry& e = FOpen.back();
        FPositions[static_cast<size_t>(e.id)].pop_back();
        FIndex[static_cast<size_t>(e.serial)] = -1;
        FOpen.pop_back();
    }

    void PopTo(int index) {
        while (Depth() > index) {
            if (FOpen.back().marker) { // formatting elements listed inside are forgotten
                while (!FList.empty() && !FList.back().marker)
                    Unlist(static_cast<int>(FList.size()) - 1);
                if (!FList.empty())
                    FList.pop_back();
            }
            Drop();
        }
    }

    // Takes the element at index, and the unlisted ones above it below block, out of the
    // stack; the ones above move down.
    void RemoveBetween(int index, int block) {
        const std::vector<TEntry> above(FOpen.begin() + index, FOpen.end());
        while (Depth() > index)
            Drop();
        for (size_t i = 1; i < above.size(); ++i)
            if (index + static_cast<int>(i) >= block || IsListed(above[i].serial))
                PushId(above[i].id, above[i].kind, above[i].serial);
    }

    std::vector<TEntry> FOpen;
    std::vector<TFormatting> FList;
    std::unordered_map<std::string, int> FIds;
    std::vector<std::pair<const char*, int>> FLiteralIds;
    int FLastId = -1;
    std::vector<std::string> FNames;
    std::vector<std::vector<int>> FPositions; // per name: where it is open, innermost last
    std::vector<int> FListed;                 // per name: entries in FList
    std::vector<int> FIndex;                  // per serial: where on the stack; -1 closed
    std::vector<bool> FInList;                // per serial: in FList
    bool FForeignTablePart = false;
    long FReopened = 0;
    bool FFramesetOk = true; // as far as known: a tag or text that may end it does
    bool FFormOpen = false;
    bool FInFrameset = false;
};

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Just past the next `what` at or after from; the end of the text when there is none.
size_t After(std::string_view s, size_t from, std::string_view what) {
    const size_t at = s.find(what, from);
    return at == std::string_view::npos ? s.size() : at + what.size();
}

struct TTag {
    std::string name;            // lower case
    std::string_view attributes; // trimmed
    size_t end = 0;              // just past its ">"
    bool selfClosing = false;
    bool complete = false; // false: the text ends inside the tag, which then counts for nothing
};

// The tag whose name starts at from, read up to its ">" with quoted attribute values
// skipped as the tokenizer skips them.
TTag ReadTag(std::string_view s, size_t from) {
    TTag tag;
    size_t i = from;
    while (i < s.size() && !IsSpace(s[i]) && s[i] != '/' && s[i] != '>')
        tag.name += Lower(s[i++]);
    enum {
        BeforeName,
        Name,
        AfterName,
        BeforeValue,
        Quoted,
        Unquoted,
        AfterQuoted,
        Slash
    } state = BeforeName;
    char quote = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        switch (state) {
        case BeforeName:
        case AfterName:
            if (c == '/')
                state = Slash;
            else if (c == '>')
                break;
            else if (state == AfterName && c == '=')
                state = BeforeValue;
            else if (!IsSpace(c))
                state = Name;
            continue;
        case Name:
            if (IsSpace(c))
                state = AfterName;
            else if (c == '/')
                state = Slash;
            else if (c == '=')
                state = BeforeValue;
            else if (c == '>')
                break;
            continue;
        case BeforeValue:
            if (c == '"' || c == '\'') {
                quote = c;
                state = Quoted;
            } else if (c == '>') {
                break;
            } else if (!IsSpace(c)) {
                state = Unquoted;
            }
            continue;
        case Quoted:
            if (c == quote)
                state = AfterQuoted;
            continue;
        case Unquoted:
            if (IsSpace(c))
                state = BeforeName;
            else if (c == '>')
                break;
            continue;
        case AfterQuoted:
            if (IsSpace(c)) {
                state = BeforeName;
            } else if (c == '/') {
                state = Slash;
            } else if (c == '>') {
                break;
            } else {
                state = BeforeName;
                --i; // read again as the start of a name
            }
            continue;
        case Slash:
            if (c == '>') {
                tag.selfClosing = true;
                break;
            }
            state = BeforeName;
            --i;
            continue;
        }
        size_t first = from + tag.name.size();
        size_t last = tag.selfClosing ? i - 1 : i;
        while (first < last && IsSpace(s[first]))
            ++first;
        while (last > first && IsSpace(s[last - 1]))
            --last;
        tag.attributes = s.substr(first, last - first);
        tag.end = i + 1;
        tag.complete = true;
        return tag;
    }
    return tag;
}

// Whether the text at `at` is `tag` (lower case, any case in the text) followed by a
// blank, "/" or ">".
bool IsTagAt(std::string_view s, size_t at, std::string_view tag) {
    const size_t after = at + tag.size();
    if (after >= s.size())
        return false;
    for (size_t k = 0; k < tag.size(); ++k)
        if (Lower(s[at + k]) != tag[k])
            return false;
    return IsSpace(s[after]) || s[after] == '/' || s[after] == '>';
}

// Where the text of a raw-text element ends: at its own end tag, which is left to be read.
size_t RawTextEnd(std::string_view s, size_t from, const std::string& name) {
    const std::string endTag = "</" + name;
    for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2))
        if (IsTagAt(s, i, endTag))
            return i;
    return s.size();
}

// Where a script's text ends, following the tokenizer: after "<!--" a "<script" starts a
// part in which "</script" does not end the script, up to the next "</script" or "-->".
size_t ScriptEnd(std::string_view s, size_t from) {
    constexpr size_t none = std::string_view::npos;
    enum { Data, Escaped, DoubleEscaped } state = Data;
    size_t dash = none; // the next "-->" at or after i, once looked for
    size_t i = from;
    while (i < s.size()) {
        const size_t lt = s.find('<', i);
        if (state != Data) {
            if (dash == none || dash < i)
                dash = s.find("-->", i);
            if (dash != none && dash < lt) {
                state = Data;
                i = dash + 3;
                continue;
            }
        }
        if (lt == none)
            break;
        if (IsTagAt(s, lt, "</script")) {
            if (state != DoubleEscaped)
                return lt;
            state = Escaped;
        } else if (state == Data && s.substr(lt).starts_with("<!--")) {
            state = Escaped;
            dash = none;
            i = lt + 2; // "<!-->" ends at once
            continue;
        } else if (state == Escaped && IsTagAt(s, lt, "<script")) {
            state = DoubleEscaped;
        }
        i = lt + 1;
    }
    return s.size();
}

// Past a comment, doctype, CDATA section or other "<!" declaration starting at from
// (just after "<!").
size_t AfterDeclaration(std::string_view s, size_t from, bool foreign) {
    const std::string_view rest = s.substr(from);
    if (rest.starts_with("--")) {
        if (rest.starts_with("-->"))
            return from + 3;
        if (rest.starts_with("--->"))
            return from + 4;
        const size_t close = s.find("-->", from + 2);
        const size_t bang = s.find("--!>", from + 2);
        const size_t end = std::min(close == std::string_view::npos ? s.size() : close + 3,
                                    bang == std::string_view::npos ? s.size() : bang + 4);
        return end;
    }
    if (foreign && rest.starts_with("[CDATA["))
        return After(s, from + 7, "]]>");
    return After(s, from, ">");
}

} // namespace

TZoHtmlShape ScanHtmlShape(std::string_view html, int depthLimit, long reopenLimit) {
    TOpenElements open;
    TZoHtmlShape shape;
    size_t i = 0;
    const auto passed = [&] {
        shape.Depth = std::max(shape.Depth, open.Depth());
        shape.ForeignTablePart = open.ForeignTablePart();
        shape.Reopened = open.Reopened();
        return shape.Depth > depthLimit || shape.ForeignTablePart || shape.Reopened > reopenLimit;
    };
    while (i < html.size()) {
        const size_t lt = std::min(html.find('<', i), html.size());
        if (std::any_of(html.begin() + static_cast<std::ptrdiff_t>(i),
                        html.begin() + static_cast<std::ptrdiff_t>(lt),
                        [](char c) { return !IsSpace(c); })) {
            open.Text();
            if (passed())
                break;
        }
        if (lt + 1 >= html.size())
            break;
        const char c = html[lt + 1];
        if (IsAlpha(c)) {
            const TTag tag = ReadTag(html, lt + 1);
            if (!tag.complete)
                break;
            const TText text =
                open.Start(tag.name, KindOf(tag.name), tag.selfClosing, tag.attributes);
            if (passed() || text == TText::Plain)
                break;
            if (text != TText::Raw)
                i = tag.end;
            else if (tag.name == "script"sv)
                i = ScriptEnd(html, tag.end);
            else
                i = RawTextEnd(html, tag.end, tag.name);
        } else if (c == '/' && lt + 2 < html.size() && IsAlpha(html[lt + 2])) {
            const TTag tag = ReadTag(html, lt + 2);
            if (!tag.complete)
                break;
            open.End(tag.name, KindOf(tag.name));
            i = tag.end;
        } else if (c == '/' || c == '?') {
            i = After(html, lt + 2, ">"); // "</>" or a bogus comment
        } else if (c == '!') {
            i = AfterDeclaration(html, lt + 2, open.InForeign());
        } else {
            open.Text(); // a "<" that starts no tag
            if (passed())
                break;
            i = lt + 1;
        }
    }
    return shape;
}
