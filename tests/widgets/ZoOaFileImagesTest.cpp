/*
 * Tests the functions that decode a stored file item into a QImage, one for each picture format.
 * Small red pictures are encoded in memory, packed by Hold into an item of a fresh storage and
 * passed to the getters. A getter must accept its own format, refuse the others, give a null image
 * for an empty item and let unpacking errors through. The tests share the table from Kinds, so a
 * row added there is covered by all of them.
 */
#include "ComponentPack/ZoOaFileImages.h"
#include "tests/QtPrinters.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Getter = std::function<QImage(const TZoFileData&)>;

// Fills an item with content the way a stored form does.
void Hold(TZoFileData& item, const QByteArray& content) {
    // The stored form is the packed size as four little-endian bytes, then the packed data. For
    // 300 packed bytes the prefix is 2C 01 00 00.
    TZoZipLib zip;
    TZoMemoryStream packed;
    zip.Compress(TZoMemoryStream(content), packed);
    QByteArray value(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(packed.Size()), value.data());
    item.ReadData(value + packed.Bytes());
}

QByteArray Encoded(const char* format) {
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Qt writes no GIF: a 5 x 3 one-colour image, byte by byte.
QByteArray Gif() {
    return QByteArray::fromHex("474946383961"         // signature
                               "05000300800000"       // 5 x 3, two palette colours
                               "ff0000"               // red
                               "000000"               // black
                               "2c000000000500030000" // image descriptor
                               "0209"                 // LZW, code size 2, 9 bytes:
                               "0408102040800001a2"   // 15 times red
                               "003b");
}

// A getter with content in its own format; name is for failure messages.
struct Kind {
    const char* name;
    Getter get;
    QByteArray content;
};

std::vector<Kind> Kinds() {
    return {
        {"bitmap", GetBitmap, Encoded("BMP")},
        {"icon", GetIcon, Encoded("ICO")},
        {"jpeg", GetJPEG, Encoded("JPG")},
        {"png", GetPng, Encoded("PNG")},
        {"gif", GetGif, Gif()},
    };
}

TEST(ImageGetters, DecodeTheirOwnKind) {
    for (const Kind& kind : Kinds()) {
        TZoDfmFileStorage storage;
        TZoFileData& item = storage.Items().Add();
        Hold(item, kind.content);
        const QImage image = kind.get(item);
        ASSERT_FALSE(image.isNull()) << kind.name;
        EXPECT_EQ(image.size(), QSize(5, 3)) << kind.name;
        // The middle of the 5 x 3 picture. JPEG is lossy, so red is checked by thresholds instead
        // of an exact value.
        const QColor centre = image.pixelColor(2, 1);
        EXPECT_GT(centre.red(), 200) << kind.name;
        EXPECT_LT(centre.green(), 60) << kind.name;
    }
}

TEST(ImageGetters, RefuseContentOfAnotherKind) {
    const std::vector<Kind> kinds = Kinds();
    for (const Kind& getter : kinds) {
        for (const Kind& content : kinds) {
            // Both loops walk the same vector by reference, so equal addresses mean a getter
            // paired with its own content. Five kinds leave 20 mixed pairs.
            if (&getter == &content)
                continue;
            TZoDfmFileStorage storage;
            TZoFileData& item = storage.Items().Add();
            Hold(item, content.content);
            EXPECT_THROW(getter.get(item), EInvalidGraphic)
                << getter.name << " getter, " << content.name << " content";
        }
    }
}

TEST(ImageGetters, EmptyItemGivesNullImages) {
    TZoDfmFileStorage storage;
    TZoFileData& item = storage.Items().Add();
    // The name says PNG but nothing is stored. An empty item is not an error, even for the getters
    // of other formats.
    item.SetFilename(u"picture.png"_s);
    for (const Kind& kind : Kinds())
        EXPECT_TRUE(kind.get(item).isNull()) << kind.name;
}

TEST(ImageGetters, DamagedPackedStreamReachesTheCaller) {
    TZoDfmFileStorage storage;
    TZoFileData& item = storage.Items().Add();
    QByteArray value(4, '\0');
    // The length is right for the five bytes of "short", so the failure comes from unpacking them
    // and must arrive as EReadError, not as EInvalidGraphic.
    qToLittleEndian<quint32>(5, value.data());
    item.ReadData(value + "short"_ba);
    for (const Kind& kind : Kinds())
        EXPECT_THROW(kind.get(item), EReadError) << kind.name;
}

} // namespace
