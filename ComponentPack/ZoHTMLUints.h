#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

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
    void SetHTML(const QString& html) override;

private:
    struct Document;
    std::unique_ptr<Document> FHtmlDoc;
};

std::shared_ptr<IZoReadHTMLElement> NewReadHTMLElement();
