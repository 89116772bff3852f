/*
 * Exercises a text label through its public setters: the tests build their own TZoLabelText, give
 * it a font, lines and options, then read either its geometry or the pixels it painted. Expected
 * heights come from QFontMetrics of the same font, so they do not depend on one fixed line height.
 * Render turns a label into an image without its window background, and Ink finds where one exact
 * colour landed in it. The order of the setters matters, because auto-size is on by default and
 * new lines or a new font then resize the label at once.
 */
#include "ComponentPack/ZoLabelText.h"
#include "tests/QtPrinters.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Pixel-exact glyphs, so colours can be told apart.
QFont PlainFont(int pixels = 11) {
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// DrawChildren without DrawWindowBackground keeps the palette's window colour out of the image, so
// pixels the widget does not paint keep the ground colour. The fill is needed because a new QImage
// holds uninitialised memory.
QImage Render(QWidget& widget, QColor ground = Qt::transparent) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(ground);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The bounding box of the pixels of exactly colour, if any.
std::optional<QRect> Ink(const QImage& image, QColor colour) {
    // Stays empty when no pixel matches, so callers can test the result as a yes or no. A blended
    // edge pixel would not match, which is why the fonts here turn antialiasing off.
    std::optional<QRect> box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return box;
}

// Red and blue are both zero, so this value is the same colour as Qt::green whichever of the two
// comes first in a TZoColor.
constexpr TZoColor Green = 0x00FF00;

} // namespace

TEST(ZoLabelText, StartsEmptyAtItsDefaults) {
    TZoLabelText text;
    EXPECT_EQ(text.About(), u"关于."_s);
    EXPECT_TRUE(text.Lines().isEmpty());
    EXPECT_EQ(text.Alignment(), TZoAlignment::LeftJustify);
    EXPECT_EQ(text.Layout(), TZoTextLayout::Top);
    EXPECT_FALSE(text.WordWrap());
    EXPECT_TRUE(text.AutoSize());
    EXPECT_EQ(text.size(), QSize(65, 65));
    EXPECT_FALSE(text.autoFillBackground());
}

TEST(ZoLabelText, TextEndsEveryLineWithABreak) {
    TZoLabelText text;
    text.SetLines({u"软件: Quillon"_s, u"版本: 1.0.0.2"_s});
    EXPECT_EQ(text.Text(), u"软件: Quillon\n版本: 1.0.0.2\n"_s);
}

TEST(ZoLabelText, AutoSizeCountsOnlyTheLinesThemselves) {
    const QFont font = PlainFont(11);
    const QFontMetrics metrics(font);
    const QStringList lines = {u"one"_s, u"a longer second line"_s, u"three"_s};
    // The count starts at 0, where mid(0, 0) gives an empty list and the height must be 0. The
    // break that Text() puts after the last line must not add a line: three lines are three
    // heights, not four.
    for (int count = 0; count <= lines.size(); ++count) {
        SCOPED_TRACE(count);
        TZoLabelText text;
        text.SetFont(font);
        text.SetLines(lines.mid(0, count));
        EXPECT_EQ(text.height(), count * metrics.height());
    }
    // As wide as its widest line.
    TZoLabelText text;
    text.SetFont(font);
    text.SetLines(lines);
    TZoLabelText widest;
    widest.SetFont(font);
    widest.SetLines({lines[1]});
    EXPECT_EQ(text.width(), widest.width());
    EXPECT_GT(text.width(), metrics.horizontalAdvance(lines[2]));
}

TEST(ZoLabelText, FontChangeResizes) {
    TZoLabelText text;
    text.SetLines({u"a"_s, u"b"_s});
    // The lines are already set, so only the font change can bring about the new height.
    text.SetFont(PlainFont(30));
    EXPECT_EQ(text.height(), 2 * QFontMetrics(PlainFont(30)).height());
}

TEST(ZoLabelText, WithoutAutoSizeKeepsItsSize) {
    TZoLabelText text;
    // Auto-size goes off before the font and the lines change, since either would otherwise resize
    // the label from its default 65 by 65.
    text.SetAutoSize(false);
    text.SetFont(PlainFont());
    text.SetLines({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s});
    EXPECT_EQ(text.size(), QSize(65, 65));
}

TEST(ZoLabelText, WordWrapBreaksWithinTheWidth) {
    TZoLabelText text;
    text.SetFont(PlainFont());
    text.resize(60, 10);
    const int lineHeight = QFontMetrics(PlainFont()).height();
    // With auto-size on, setting the long line would widen the label and lose the 60 pixels it is
    // to wrap in. Auto-size returns before wrapping is switched on, and the width must still end
    // up at 60 or less.
    text.SetAutoSize(false);
    text.SetLines({u"many short words on one long line"_s});
    text.SetAutoSize(true);
    text.SetWordWrap(true);
    EXPECT_LE(text.width(), 60);
    EXPECT_GE(text.height(), 3 * lineHeight);
    text.SetWordWrap(false);
    EXPECT_GT(text.width(), 60);
    EXPECT_EQ(text.height(), lineHeight);
}

TEST(ZoLabelText, RightAlignedKeepsItsRightEdge) {
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction);
        TZoLabelText text;
        text.setLayoutDirection(direction);
        text.SetFont(PlainFont());
        // QRect::right() is left + width - 1, so the right edge starts at 100 + 65 - 1 = 164.
        // Direction and alignment are set before the lines, because it is the resize caused by the
        // lines that must hold the proper edge.
        text.setGeometry(100, 10, 65, 65);
        text.SetAlignment(TZoAlignment::RightJustify);
        text.SetLines({u"right aligned"_s});
        // Right-to-left turns right alignment into left, which keeps the left edge.
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(text.geometry().right(), 164);
        else
            EXPECT_EQ(text.geometry().left(), 100);
    }
}

TEST(ZoLabelText, EnabledTextIsDrawnOnceInItsColour) {
    TZoLabelText text;
    text.SetFont(PlainFont(20));
    text.SetFontColor(Green);
    text.SetLines({u"Quillon"_s});
    const QImage image = Render(text);
    EXPECT_TRUE(Ink(image, Qt::green));
    // Light and Dark are the colours of the two engraved copies of disabled text. Neither may
    // appear while the label is enabled.
    QPalette palette = text.palette();
    EXPECT_FALSE(Ink(image, palette.color(QPalette::Light)));
    EXPECT_FALSE(Ink(image, palette.color(QPalette::Dark)));
}

TEST(ZoLabelText, DisabledTextIsEngraved) {
    TZoLabelText text;
    QPalette palette = text.palette();
    // setColor() without a colour group sets all groups, so these colours also hold once the label
    // is disabled.
    palette.setColor(QPalette::Light, Qt::red);
    palette.setColor(QPalette::Dark, Qt::blue);
    text.setPalette(palette);
    text.SetFontColor(Green);
    text.SetFont(PlainFont(20));
    text.SetLines({u"Quillon"_s});
    // The highlight is shifted by one pixel, and without the extra room it could be clipped at the
    // right and bottom, which would spoil the box comparison.
    text.resize(text.size() + QSize(2, 2));
    text.setEnabled(false);

    const QImage image = Render(text);
    EXPECT_FALSE(Ink(image, Qt::green));
    const auto shadow = Ink(image, Qt::blue);
    const auto highlight = Ink(image, Qt::red);
    ASSERT_TRUE(shadow && highlight);
    // The highlight copy lies one pixel right of and below the shadow copy, under it.
    EXPECT_EQ(highlight->right(), shadow->right() + 1);
    EXPECT_EQ(highlight->bottom(), shadow->bottom() + 1);
    // Only an inequality is checked on the left, because the shadow is painted over the highlight
    // and may hide its leftmost column.
    EXPECT_GT(highlight->left(), shadow->left());
}

TEST(ZoLabelText, LayoutPlacesTheBlockVertically) {
    const int lineHeight = QFontMetrics(PlainFont(20)).height();
    struct Case {
        TZoTextLayout layout;
        int blockTop;
    };
    // With a line height of 24, for example, the block tops are 0, (100 - 24) / 2 = 38 and 100 -
    // 24 = 76.
    const Case cases[] = {{TZoTextLayout::Top, 0},
                          {TZoTextLayout::Center, (100 - lineHeight) / 2},
                          {TZoTextLayout::Bottom, 100 - lineHeight}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        TZoLabelText text;
        text.SetAutoSize(false);
        text.resize(120, 100);
        text.SetFont(PlainFont(20));
        text.SetFontColor(Green);
        text.SetLayout(c.layout);
        text.SetLines({u"Hg"_s});
        const auto ink = Ink(Render(text), Qt::green);
        ASSERT_TRUE(ink);
        // Glyphs need not fill the whole line height, so the ink is only required to lie within
        // the line's rows, from blockTop to blockTop + lineHeight - 1.
        EXPECT_GE(ink->top(), c.blockTop);
        EXPECT_LE(ink->bottom(), c.blockTop + lineHeight - 1);
    }
}

TEST(ZoLabelText, LeavesTheBackgroundUntouched) {
    QWidget parent;
    parent.resize(200, 100);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    parent.setPalette(palette);
    auto* text = new TZoLabelText(&parent);
    text->SetAutoSize(false);
    // The label covers x 10 to 159 and y 10 to 69, so both points sampled at the end lie inside it
    // and would reveal a filled background.
    text->setGeometry(10, 10, 150, 60);
    text->SetFont(PlainFont(20));
    text->SetFontColor(Green);
    text->SetLines({u"Q"_s});

    QImage image(parent.size(), QImage::Format_ARGB32);
    parent.render(&image);
    EXPECT_TRUE(Ink(image, Qt::green));
    // Well away from the one glyph, the parent's colour shows through.
    EXPECT_EQ(image.pixelColor(150, 60), QColor(Qt::magenta));
    EXPECT_EQ(image.pixelColor(100, 40), QColor(Qt::magenta));
}
