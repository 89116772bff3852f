#include "ComponentPack/ZoColor.h"

#include <QGuiApplication>

namespace {

// The Windows system colour indices that have a counterpart in a Qt palette.
QColor SystemColor(uint32_t index, const QPalette& palette) {
    switch (index) {
    case 5: // window background
        return palette.color(QPalette::Base);
    case 8: // window text
        return palette.color(QPalette::Text);
    case 9:  // caption text
    case 18: // button text
        return palette.color(QPalette::ButtonText);
    case 13: // highlight
        return palette.color(QPalette::Highlight);
    case 14: // highlight text
        return palette.color(QPalette::HighlightedText);
    case 15: // button face
        return palette.color(QPalette::Button);
    case 16: // button shadow
        return palette.color(QPalette::Dark);
    case 17: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 20: // button highlight
        return palette.color(QPalette::Light);
    case 21: // 3-D dark shadow
        return palette.color(QPalette::Shadow);
    case 22: // 3-D light
        return palette.color(QPalette::Midlight);
    case 23: // tooltip text
        return palette.color(QPalette::ToolTipText);
    case 24: // tooltip background
        return palette.color(QPalette::ToolTipBase);
    default:
        return palette.color(QPalette::Window);
    }
}

} // namespace

QColor ZoColorToQColor(TZoColor value, const QPalette& palette) {
    const auto bits = static_cast<uint32_t>(value);
    if ((bits >> 24) == 0xFFu)
        return SystemColor(bits & 0xFFu, palette);
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

QColor ZoColorToQColor(TZoColor value) {
    return ZoColorToQColor(value, QGuiApplication::palette());
}
