#pragma once

#include <QIcon>
#include <QImage>

#include <cstdint>

enum TZoButtonStyle : uint8_t {
    bsDefault,
    bsRemove,
    bsDropDown,
    bsAccept,
    bsOpen,
    bsFolder,
    bsSearch,
    bsCustom
};

// A fresh 8-bit palette strip of 20 x 10 pixels: the normal image (dark strokes) and
// the disabled image (grey strokes) side by side, the background (the bottom-left
// pixel) meant as transparent. bsCustom has no built-in glyph: a null image.
QImage ZoButtonGlyph(TZoButtonStyle style);

// A button icon from a strip of two images side by side (normal, disabled), with the
// strip's bottom-left colour made transparent. A null strip gives a null icon.
QIcon ZoGlyphIcon(const QImage& strip);
// One half of such a strip, background transparent: 0 normal, 1 disabled.
QImage ZoGlyphImage(const QImage& strip, int index);
