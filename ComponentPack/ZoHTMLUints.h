#pragma once

#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Reads one element's inner markup out of an HTML page.
class IZoReadHTMLElement {
public:
    virtual ~IZoReadHTMLElement() = default;
    // Inner markup of the first element (document order) whose id or name equals name;
    // throws EZoElementNotFound when there is none.
    virtual QString GetElementHtml(const QString& name) = 0;
    // Replaces the document with the parsed text (a whole page).
    virtual void SetHTML(const QString& html) = 0;
};

class EZoElementNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A page the reader will not parse: its elements nest too deeply, or it holds markup the
// parser cannot cope with or would blow up into a huge tree.
class EZoHtmlRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// gumbo-backed reader. The inner markup is written back in a fixed form: upper-case tag
// names, attributes in source order, plain values bare and others double-quoted, text
// escaped, line breaks kept, no end tag for void elements.
class TZoReadHTMLElement final : public IZoReadHTMLElement {
public:
    TZoReadHTMLElement();
    ~TZoReadHTMLElement() override;
    TZoReadHTMLElement(const TZoReadHTMLElement&) = delete;
    TZoReadHTMLElement& operator=(const TZoReadHTMLElement&) = delete;

    QString GetElementHtml(const QString& name) override;
    // Throws EZoHtmlRefused, and leaves an empty document, when elements nest deeper than
    // MaxDepth, svg or math content holds table or select parts, or more than MaxReopened
    // formatting elements would be opened again.
    void SetHTML(const QString& html) override;

    // The same on UTF-8 text, for callers that have the page in UTF-8 already: no copy
    // through UTF-16 on the way in or out.
    void SetHTMLUtf8(std::string html);
    std::string GetElementHtmlUtf8(std::string_view name) const;

    // Real pages stay far below this (browsers stop nesting at about 512); deeper pages
    // cost the parser time quadratic in their depth.
    static constexpr int MaxDepth = 512;
    // Sloppy pages reopen a few dozen; each costs the parser a new element.
    static constexpr long MaxReopened = 200000;

private:
    struct Document;
    std::unique_ptr<Document> FHtmlDoc;
};

std::shared_ptr<IZoReadHTMLElement> NewReadHTMLElement();
