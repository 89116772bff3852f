#include "ComponentPack/ZoHTMLUints.h"

#include "ComponentPack/ZoHtmlShape.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Gumbo allocates and frees a small block for nearly every character it reads; handing
// out pieces of large blocks and dropping them all with the document is much faster.
// Blocks are kept for the next document: fresh ones would cost a page fault per 4 KiB.
class Arena {
public:
    void* Allocate(size_t size) {
        size = (size + 15) & ~size_t{15};
        if (size > FLeft)
            NextBlock(size);
        void* p = FNext;
        FNext += size;
        FLeft -= size;
        return p;
    }
    // Forgets everything handed out. Blocks up to KeptBytes stay for the next document;
    // the rest, grown for some huge page, go back.
    void Reset() {
        size_t kept = 0;
        size_t total = 0;
        while (kept < FBlocks.size() && total + FBlocks[kept].size <= KeptBytes)
            total += FBlocks[kept++].size;
        FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(kept), FBlocks.end());
        FUsed = 0;
        FNext = nullptr;
        FLeft = 0;
    }

private:
    struct Block {
        std::unique_ptr<char[]> data; // new[] aligns to 16 at least
        size_t size;
    };

    // The next kept block when it is big enough, else a new one in its place.
    void NextBlock(size_t size) {
        if (FUsed == FBlocks.size() || FBlocks[FUsed].size < size) {
            const size_t bytes = std::max(size, BlockSize);
            FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(FUsed),
                           Block{std::make_unique_for_overwrite<char[]>(bytes), bytes});
        }
        FNext = FBlocks[FUsed].data.get();
        FLeft = FBlocks[FUsed].size;
        ++FUsed;
    }

    // Below malloc's mapping threshold: a block that does go back is not unmapped, and
    // a new one not mapped again.
    static constexpr size_t BlockSize = 64 * 1024;
    static constexpr size_t KeptBytes = 16 * BlockSize;
    std::vector<Block> FBlocks;
    size_t FUsed = 0; // blocks [0, FUsed) hold the current document
    char* FNext = nullptr;
    size_t FLeft = 0;
};

// Readers come and go page by page on one thread; the arena of the last one waits here
// for the next, so a run keeps the same memory from page to page.
thread_local bool tThreadEnding = false; // plain: still readable while the thread ends

struct SpareArena {
    std::unique_ptr<Arena> arena;
    ~SpareArena() { tThreadEnding = true; }
};
thread_local SpareArena tSpare;

std::unique_ptr<Arena> TakeSpareArena() {
    if (!tThreadEnding && tSpare.arena)
        return std::move(tSpare.arena);
    return std::make_unique<Arena>();
}

void KeepSpareArena(std::unique_ptr<Arena> arena) {
    if (tThreadEnding || tSpare.arena)
        return; // freed here
    arena->Reset();
    tSpare.arena = std::move(arena);
}

void* ArenaAllocate(void* arena, size_t size) {
    return static_cast<Arena*>(arena)->Allocate(size);
}

void ArenaFree(void*, void*) {}

} // namespace

struct TZoReadHTMLElement::Document {
    std::string source;            // gumbo keeps pointers into it
    std::unique_ptr<Arena> memory; // everything gumbo allocated for the output
    GumboOutput* output = nullptr; // none: an empty document

    Document() : memory(TakeSpareArena()) {}
    ~Document() { KeepSpareArena(std::move(memory)); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void Clear() {
        output = nullptr;
        memory->Reset();
        source.clear();
    }

    void Parse(std::string text) {
        Clear();
        source = std::move(text);
        // Parse errors are never read: don't record them.
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = ArenaAllocate;
        options.deallocator = ArenaFree;
        options.userdata = memory.get();
        output = gumbo_parse_with_options(&options, source.data(), source.size());
    }
};

namespace {

bool IsVoid(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Elements whose text children are written as they stand.
bool IsRawText(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

void AppendUpper(std::string& out, std::string_view s) {
    for (char c : s)
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The upper-case names of the tags gumbo knows, made once.
const std::vector<std::string>& KnownTagNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all(GUMBO_TAG_LAST);
        for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag)
            AppendUpper(all[tag], gumbo_normalized_tagname(static_cast<GumboTag>(tag)));
        return all;
    }();
    return names;
}

void AppendTagName(std::string& out, const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN && e.tag < GUMBO_TAG_LAST) {
        out += KnownTagNames()[e.tag];
        return;
    }
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    AppendUpper(out, std::string_view(piece.data, piece.length));
}

bool IsBareValue(std::string_view v) {
    if (v.empty())
        return false;
    for (char c : v) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// Plain runs go over in one piece; only &, < and > in text and & and " in attribute
// values are written as entities.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
    const auto special = [attribute](char c) {
        return c == '&' || (attribute ? c == '"' : c == '<' || c == '>');
    };
    size_t from = 0;
    for (size_t at = 0; at < s.size(); ++at) {
        const char c = s[at];
        if (!special(c))
            continue;
        out.append(s, from, at - from);
        out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : "&gt;";
        from = at + 1;
    }
    out.append(s, from);
}

const GumboVector& ChildrenOf(const GumboNode& node) {
    return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

bool HasChildren(const GumboNode& node) {
    return node.type == GUMBO_NODE_DOCUMENT || node.type == GUMBO_NODE_ELEMENT ||
           node.type == GUMBO_NODE_TEMPLATE;
}

const GumboNode& Child(const GumboVector& children, unsigned i) {
    return *static_cast<const GumboNode*>(children.data[i]);
}

void AppendStartTag(std::string& out, const GumboElement& e) {
    out += '<';
    AppendTagName(out, e);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        out += ' ';
        out += a->name;
        out += '=';
        if (IsBareValue(a->value)) {
            out += a->value;
        } else {
            out += '"';
            AppendEscaped(out, a->value, true);
            out += '"';
        }
    }
    out += '>';
}

// The markup of parent's children. The tree is walked with a stack of its own: a hostile
// page may nest far deeper than the call stack would take.
void SerializeChildren(std::string& out, const GumboNode& parent) {
    struct Level {
        const GumboVector* children;
        GumboTag tag; // of the element whose children these are
        unsigned next;
        const GumboElement* closed; // the element whose end tag follows; none for parent
    };
    std::vector<Level> levels;
    levels.push_back({&ChildrenOf(parent),
                      parent.type == GUMBO_NODE_DOCUMENT ? GUMBO_TAG_UNKNOWN : parent.v.element.tag,
                      0, nullptr});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->length) {
            if (level.closed) {
                out += "</";
                AppendTagName(out, *level.closed);
                out += '>';
            }
            levels.pop_back();
            continue;
        }
        const GumboNode& node = Child(*level.children, level.next++);
        switch (node.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = node.v.element;
            AppendStartTag(out, e);
            if (!IsVoid(e.tag))
                levels.push_back({&e.children, e.tag, 0, &e});
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            if (IsRawText(level.tag))
                out += node.v.text.text;
            else
                AppendEscaped(out, node.v.text.text, false);
            break;
        case GUMBO_NODE_COMMENT:
            out += "<!--";
            out += node.v.text.text;
            out += "-->";
            break;
        case GUMBO_NODE_DOCUMENT:
            levels.push_back({&node.v.document.children, GUMBO_TAG_UNKNOWN, 0, nullptr});
            break;
        }
    }
}

bool HasIdOrName(const GumboElement& e, std::string_view name) {
    for (const char* key : {"id", "name"}) {
        const GumboAttribute* a = gumbo_get_attribute(&e.attributes, key);
        if (a && name == a->value)
            return true;
    }
    return false;
}

// Visits the elements in document order (an element before its children) without
// recursion; stops at the first for which visit returns true and returns it.
template <typename Visit> const GumboNode* WalkElements(const GumboNode& root, Visit visit) {
    struct Level {
        const GumboVector* children;
        unsigned next;
    };
    std::vector<Level> levels{{&ChildrenOf(root), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->length) {
            levels.pop_back();
            continue;
        }
        const GumboNode& node = Child(*level.children, level.next++);
        if (!HasChildren(node))
            continue;
        // levels.size() is the element's depth: 1 for a child of the document.
        if (visit(node, static_cast<int>(levels.size())))
            return &node;
        levels.push_back({&ChildrenOf(node), 0});
    }
    return nullptr;
}

const GumboNode* FindElement(const GumboNode& document, std::string_view name) {
    return WalkElements(
        document, [name](const GumboNode& node, int) { return HasIdOrName(node.v.element, name); });
}

bool NestsDeeperThan(const GumboNode& document, int limit) {
    return WalkElements(document, [limit](const GumboNode&, int depth) { return depth > limit; });
}

} // namespace

TZoReadHTMLElement::TZoReadHTMLElement() : FHtmlDoc(std::make_unique<Document>()) {}

TZoReadHTMLElement::~TZoReadHTMLElement() = default;

void TZoReadHTMLElement::SetHTML(const QString& html) {
    SetHTMLUtf8(html.toStdString());
}

void TZoReadHTMLElement::SetHTMLUtf8(std::string html) {
    // Refused before parsing, a hostile page costs one pass over its tags. The scan's
    // depth stays at or a little below the parsed one on real pages; trees deeper than it
    // saw are caught after parsing.
    const TZoHtmlShape shape = ScanHtmlShape(html, MaxDepth, MaxReopened);
    const auto refuse = [this](const std::string& why) {
        FHtmlDoc->Clear();
        throw EZoHtmlRefused(why);
    };
    const auto tooDeep = [] {
        return "页面嵌套过深 (超过 " + std::to_string(MaxDepth) + " 层), 无法读取.";
    };
    if (shape.ForeignTablePart)
        refuse("页面结构异常 (svg 或 math 中有表格元素), 无法读取.");
    if (shape.Reopened > MaxReopened)
        refuse("页面结构异常 (未闭合的格式元素过多), 无法读取.");
    if (shape.Depth > MaxDepth)
        refuse(tooDeep());
    FHtmlDoc->Parse(std::move(html));
    if (NestsDeeperThan(*FHtmlDoc->output->document, MaxDepth))
        refuse(tooDeep());
}

QString TZoReadHTMLElement::GetElementHtml(const QString& name) {
    return QString::fromStdString(GetElementHtmlUtf8(name.toStdString()));
}

std::string TZoReadHTMLElement::GetElementHtmlUtf8(std::string_view name) const {
    // Nothing loaded yet is an empty document: it holds no such element either.
    const GumboNode* element =
        FHtmlDoc->output ? FindElement(*FHtmlDoc->output->document, name) : nullptr;
    if (!element)
        throw EZoElementNotFound("页面中没有元素 \"" + std::string(name) + "\".");
    std::string inner;
    // The element's own source span is a fair guess at the size of its markup.
    if (element->v.element.end_pos.offset > element->v.element.start_pos.offset)
        inner.reserve(element->v.element.end_pos.offset - element->v.element.start_pos.offset);
    SerializeChildren(inner, *element);
    return inner;
}

std::shared_ptr<IZoReadHTMLElement> NewReadHTMLElement() {
    return std::make_shared<TZoReadHTMLElement>();
}
