/*
 * Checks how colour numbers turn into QColor: plain values by their bytes, system colours through
 * a palette.
 */
#include "ComponentPack/ZoColor.h"

#include <gtest/gtest.h>

TEST(ZoColor, PlainValuesKeepBlueHighAndRedLow) {
    const QPalette palette;
    // The bytes from high to low are blue FF, green 92, red 24.
    EXPECT_EQ(ZoColorToQColor(0xFF9224, palette), QColor(0x24, 0x92, 0xFF));
    EXPECT_EQ(ZoColorToQColor(0x8C1AFF, palette), QColor(0xFF, 0x1A, 0x8C));
    EXPECT_EQ(ZoColorToQColor(clWhite, palette), QColor(Qt::white));
}

TEST(ZoColor, SystemColoursComeFromThePalette) {
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Light, QColor(4, 5, 6));
    palette.setColor(QPalette::Dark, QColor(7, 8, 9));
    // The same bits as 0xFF00000F read as a signed number.
    EXPECT_EQ(clBtnFace, -16777201);
    EXPECT_EQ(ZoColorToQColor(clBtnFace, palette), QColor(1, 2, 3));
    // With FF on top, the low byte picks the palette entry.
    EXPECT_EQ(ZoColorToQColor(static_cast<TZoColor>(0xFF000014u), palette), QColor(4, 5, 6));
    EXPECT_EQ(ZoColorToQColor(static_cast<TZoColor>(0xFF000010u), palette), QColor(7, 8, 9));
}
