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
class Arena {
public:
    void* Allocate(size_t size) {
        size = (size + 15) & ~size_t{15};
        if (size > FLeft) {
            const size_t block = std::max(size, BlockSize);
            // Not zeroed: gumbo asks for memory as it would from malloc.
            FBlocks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(
                block / sizeof(std::max_align_t) + 1));
            FNext = reinterpret_cast<char*>(FBlocks.back().get());
            FLeft = block;
        }
        void* p = FNext;
        FNext += size;
        FLeft -= size;
        return p;
    }
    void Clear() {
        FBlocks.clear();
        FNext = nullptr;
        FLeft = 0;
    }

private:
    static constexpr size_t BlockSize = 256 * 1024;
    std::vector<std::unique_ptr<std::max_align_t[]>> FBlocks;
    char* FNext = nullptr;
    size_t FLeft = 0;
};

void* ArenaAllocate(void* arena, size_t size) {
    return static_cast<Arena*>(arena)->Allocate(size);
}

void ArenaFree(void*, void*) {}

} // namespace

struct TZoReadHTMLElement::Document {
    std::string source; // gumbo keeps pointers into it
    Arena memory;       // everything gumbo allocated for the output
    GumboOutput* output = nullptr;

    void Parse(std::string text) {
        output = nullptr;
        memory.Clear();
        source = std::move(text);
        // Parse errors are never read: don't record them.
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.allocator = ArenaAllocate;
        options.deallocator = ArenaFree;
        options.userdata = &memory;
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

std::string TagName(const GumboElement& e) {
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        AppendUpper(name, gumbo_normalized_tagname(e.tag));
        return name;
    }
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    AppendUpper(name, std::string_view(piece.data, piece.length));
    return name;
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

void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '<':
            out += attribute ? "<" : "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        default:
            out += c;
        }
    }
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

void AppendStartTag(std::string& out, const GumboElement& e, const std::string& name) {
    out += '<';
    out += name;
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
        std::string endTag;
    };
    std::vector<Level> levels;
    levels.push_back({&ChildrenOf(parent),
                      parent.type == GUMBO_NODE_DOCUMENT ? GUMBO_TAG_UNKNOWN : parent.v.element.tag,
                      0,
                      {}});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->length) {
            out += level.endTag;
            levels.pop_back();
            continue;
        }
        const GumboNode& node = Child(*level.children, level.next++);
        switch (node.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = node.v.element;
            std::string name = TagName(e);
            AppendStartTag(out, e, name);
            if (!IsVoid(e.tag))
                levels.push_back({&e.children, e.tag, 0, "</" + name + '>'});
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
            levels.push_back({&node.v.document.children, GUMBO_TAG_UNKNOWN, 0, {}});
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

TZoReadHTMLElement::TZoReadHTMLElement() : FHtmlDoc(std::make_unique<Document>()) {
    SetHTML(QString());
}

TZoReadHTMLElement::~TZoReadHTMLElement() = default;

void TZoReadHTMLElement::SetHTML(const QString& html) {
    std::string text = html.toStdString();
    // Refused before parsing, a hostile page costs one pass over its tags. The scan's
    // depth stays at or a little below the parsed one on real pages; trees deeper than it
    // saw are caught after parsing.
    const TZoHtmlShape shape = ScanHtmlShape(text, MaxDepth, MaxReopened);
    const auto refuse = [this](const std::string& why) {
        FHtmlDoc->Parse({});
        throw EZoHtmlRefused(why);
    };
    const std::string tooDeep =
        "页面嵌套过深 (超过 " + std::to_string(MaxDepth) + " 层), 无法读取.";
    if (shape.ForeignTablePart)
        refuse("页面结构异常 (svg 或 math 中有表格元素), 无法读取.");
    if (shape.Reopened > MaxReopened)
        refuse("页面结构异常 (未闭合的格式元素过多), 无法读取.");
    if (shape.Depth > MaxDepth)
        refuse(tooDeep);
    FHtmlDoc->Parse(std::move(text));
    if (NestsDeeperThan(*FHtmlDoc->output->document, MaxDepth))
        refuse(tooDeep);
}

QString TZoReadHTMLElement::GetElementHtml(const QString& name) {
    const std::string key = name.toStdString();
    const GumboNode* element = FindElement(*FHtmlDoc->output->document, key);
    if (!element)
        throw EZoElementNotFound("页面中没有元素 \"" + key + "\".");
    std::string inner;
    SerializeChildren(inner, *element);
    return QString::fromStdString(inner);
}

std::shared_ptr<IZoReadHTMLElement> NewReadHTMLElement() {
    return std::make_shared<TZoReadHTMLElement>();
}
