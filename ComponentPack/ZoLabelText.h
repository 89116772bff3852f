#pragma once

#include "ComponentPack/ZoColor.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

enum class TZoAlignment : quint8 { LeftJustify, RightJustify, Center };
enum class TZoTextLayout : quint8 { Top, Center, Bottom };

// A transparent control that paints its lines as one block. With AutoSize on it takes
// the block's size whenever the lines, the font or word wrapping change; a disabled
// control draws its text engraved (highlight one pixel down-right, shadow on top).
class TZoLabelText : public QWidget {
    Q_OBJECT

public:
    explicit TZoLabelText(QWidget* parent = nullptr);

    const QString& About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }

    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& value);

    // Kept for the character set it names; Qt fonts carry none, so it does not change
    // the drawing font.
    const QFont& DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(const QFont& value) { FDefaultFont = value; }

    // The drawing font and its colour.
    void SetFont(const QFont& value);
    TZoColor FontColor() const { return FFontColor; }
    void SetFontColor(TZoColor value);

    TZoAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TZoAlignment value);
    TZoTextLayout Layout() const { return FLayout; }
    void SetLayout(TZoTextLayout value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    // Only stored: the next change of lines, font or wrapping resizes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value) { FAutoSize = value; }

    // The lines joined by line breaks, one after the last line too.
    QString Text() const;
    // Size of the text block within the current client area: as measured, less the
    // empty line that the closing line break adds.
    QSize BlockSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int DrawFlags() const;
    void AdjustBounds();

    QString FAbout;
    QStringList FLines;
    QFont FDefaultFont;
    TZoColor FFontColor;
    TZoAlignment FAlignment = TZoAlignment::LeftJustify;
    TZoTextLayout FLayout = TZoTextLayout::Top;
    bool FWordWrap = false;
    bool FAutoSize = true;
};
