#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// The kit's 32-bit colour values: blue in bits 16-23, green in 8-15, red in 0-7. A
// value whose top byte is 0xFF names a system colour by its index instead.
using TZoColor = int32_t;

inline constexpr TZoColor clBtnFace = static_cast<TZoColor>(0xFF00000Fu);
inline constexpr TZoColor clWhite = 0xFFFFFF;

// A plain value as its RGB colour; a system colour from the matching role of palette.
QColor ZoColorToQColor(TZoColor value, const QPalette& palette);
// The same against the application's palette.
QColor ZoColorToQColor(TZoColor value);
