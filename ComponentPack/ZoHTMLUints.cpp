#include "ComponentPack/ZoHTMLUints.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>
#include <string_view>

namespace {

// Gumbo allocates and frees a small block for nearly every character it reads; handing
// out pieces of large blocks and dropping them all with the document is much faster.
class Arena {
public:
    void* Allocate(size_t size) {
        size = (size + 15) & ~size_t{15};
        if (size > FLeft) {
            const size_t block = std::max(size, BlockSize);
            FBlocks.push_back(std::make_unique<std::max_align_t[]>(block / sizeof(std::max_align_t) + 1));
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

    void Reset() {
        output = nullptr;
        memory.Clear();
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

void SerializeChildren(std::string& out, const GumboNode& parent);

void SerializeNode(std::string& out, const GumboNode& node, GumboTag parentTag) {
    switch (node.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = node.v.element;
        const std::string name = TagName(e);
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
        if (IsVoid(e.tag))
            return;
        SerializeChildren(out, node);
        out += "</";
        out += name;
        out += '>';
        return;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        if (IsRawText(parentTag))
            out += node.v.text.text;
        else
            AppendEscaped(out, node.v.text.text, false);
        return;
    case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += node.v.text.text;
        out += "-->";
        return;
    case GUMBO_NODE_DOCUMENT:
        SerializeChildren(out, node);
        return;
    }
}

void SerializeChildren(std::string& out, const GumboNode& parent) {
    const GumboVector* children = nullptr;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    if (parent.type == GUMBO_NODE_DOCUMENT) {
        children = &parent.v.document.children;
    } else {
        children = &parent.v.element.children;
        tag = parent.v.element.tag;
    }
    for (unsigned i = 0; i < children->length; ++i)
        SerializeNode(out, *static_cast<const GumboNode*>(children->data[i]), tag);
}

bool HasIdOrName(const GumboElement& e, std::string_view name) {
    for (const char* key : {"id", "name"}) {
        const GumboAttribute* a = gumbo_get_attribute(&e.attributes, key);
        if (a && name == a->value)
            return true;
    }
    return false;
}

// Depth-first, so the first hit is the first element in document order.
const GumboNode* FindElement(const GumboNode& node, std::string_view name) {
    const GumboVector* children = nullptr;
    if (node.type == GUMBO_NODE_DOCUMENT) {
        children = &node.v.document.children;
    } else if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) {
        if (HasIdOrName(node.v.element, name))
            return &node;
        children = &node.v.element.children;
    } else {
        return nullptr;
    }
    for (unsigned i = 0; i < children->length; ++i)
        if (const GumboNode* hit = FindElement(*static_cast<const GumboNode*>(children->data[i]), name))
            return hit;
    return nullptr;
}

} // namespace

TZoReadHTMLElement::TZoReadHTMLElement() : FHtmlDoc(std::make_unique<Document>()) {
    SetHTML(QString());
}

TZoReadHTMLElement::~TZoReadHTMLElement() = default;

void TZoReadHTMLElement::SetHTML(const QString& html) {
    FHtmlDoc->Reset();
    FHtmlDoc->source = html.toStdString();
    // Parse errors are never read: don't record them.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.allocator = ArenaAllocate;
    options.deallocator = ArenaFree;
    options.userdata = &FHtmlDoc->memory;
    FHtmlDoc->output =
        gumbo_parse_with_options(&options, FHtmlDoc->source.data(), FHtmlDoc->source.size());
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
