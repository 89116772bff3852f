/*
 * Draws small button pictures from character art and turns them into icons. ZoButtonGlyph paints a
 * strip with the normal picture on the left and the disabled one on the right; ZoGlyphIcon cuts it
 * in two through ZoGlyphImage, which makes the background transparent. A null strip passes through
 * as a null image or icon.
 */
#include "ComponentPack/ZoButtonGlyphs.h"

#include <QPixmap>

#include <array>
#include <string_view>

namespace {

constexpr int GlyphSize = 10;

// '.' background, '#' stroke, '+' fill.
using TArt = std::array<std::string_view, GlyphSize>;

// Indexed directly by the style's value, so the entries must stay in the order of the enumeration.
constexpr std::array<TArt, 7> Art = {{
    // bsDefault: three dots
    {"..........", "..........", "..........", "..........", ".##.##.##.", ".##.##.##.",
     "..........", "..........", "..........", ".........."},
    // bsRemove: diagonal cross
    {"..........", ".##....##.", "..##..##..", "...####...", "....##....", "...####...",
     "..##..##..", ".##....##.", "..........", ".........."},
    // bsDropDown: downward triangle
    {"..........", "..........", "..........", ".#######..", "..#####...", "...###....",
     "....#.....", "..........", "..........", ".........."},
    // bsAccept: check mark
    {"..........", "........#.", ".......##.", "......##..", ".#...##...", ".##.##....",
     "..###.....", "...#......", "..........", ".........."},
    // bsOpen: opened folder, its front tipped forward
    {"..........", "###.......", "#..###....", "#.....#...", "#..#######", "#.#+++++#.",
     "##+++++#..", "#######...", "..........", ".........."},
    // bsFolder: closed folder
    {"..........", ".###......", "#...#####.", "#########.", "#+++++++#.", "#+++++++#.",
     "#+++++++#.", "#########.", "..........", ".........."},
    // bsSearch: magnifying glass
    {"..........", "..####....", ".#....#...", ".#....#...", ".#....#...", ".#....#...",
     "..####....", "......##..", ".......##.", ".........."},
}};

// The values are positions in the colour table set in ZoButtonGlyph; the two orders must match.
enum TPaletteIndex : uint8_t { Background, Stroke, Fill, GreyStroke, GreyFill };

} // namespace

QImage ZoButtonGlyph(TZoButtonStyle style) {
    // Also keeps the index into Art in range, as only the styles before bsCustom have art.
    if (style >= bsCustom)
        return {};
    QImage strip(2 * GlyphSize, GlyphSize, QImage::Format_Indexed8);
    strip.setColorTable({qRgb(255, 0, 255), qRgb(32, 32, 32), qRgb(240, 200, 96),
                         qRgb(128, 128, 128), qRgb(200, 200, 200)});
    const TArt& art = Art[style];
    for (int y = 0; y < GlyphSize; ++y) {
        for (int x = 0; x < GlyphSize; ++x) {
            const char c = art[static_cast<size_t>(y)][static_cast<size_t>(x)];
            const uint8_t normal = c == '#' ? Stroke : c == '+' ? Fill : Background;
            const uint8_t disabled = c == '#' ? GreyStroke : c == '+' ? GreyFill : Background;
            strip.setPixel(x, y, normal);
            // The same art shifted right by one glyph: column 3 is written at 3 and again at 13.
            strip.setPixel(GlyphSize + x, y, disabled);
        }
    }
    return strip;
}

// Index 0 gives the left half and 1 the right: for a 20 x 10 strip, index 1 copies columns 10 to
// 19. The conversion to ARGB32 is needed because an indexed image takes palette numbers in
// setPixel, not colours with alpha.
QImage ZoGlyphImage(const QImage& strip, int index) {
    if (strip.isNull())
        return {};
    const int width = strip.width() / 2;
    QImage image =
        strip.copy(index * width, 0, width, strip.height()).convertToFormat(QImage::Format_ARGB32);
    // The strip's bottom-left pixel names the transparent colour for both halves, so a picture
    // must leave that corner as background.
    const QRgb background = strip.pixel(0, strip.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == background)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

QIcon ZoGlyphIcon(const QImage& strip) {
    if (strip.isNull())
        return {};
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(ZoGlyphImage(strip, 0)), QIcon::Normal);
    // With a disabled picture supplied, Qt need not derive a greyed one from the normal picture.
    icon.addPixmap(QPixmap::fromImage(ZoGlyphImage(strip, 1)), QIcon::Disabled);
    return icon;
}
