/*
 * Tells a picture's kind from its first two bytes alone, without decoding or checking the rest.
 */
#include "ComponentPack/ZoPictureKind.h"

TZoPictureKind ZoPictureKind(QByteArrayView saved) {
    if (saved.size() < 2)
        return TZoPictureKind::None;
    // Plain char may be signed, and then 0xFF would read as -1 and never match the constants
    // below.
    const auto first = static_cast<unsigned char>(saved[0]);
    const auto second = static_cast<unsigned char>(saved[1]);
    if (first == 'B' && second == 'M')
        return TZoPictureKind::Bitmap;
    if (first == 0xFF && second == 0xD8)
        return TZoPictureKind::Jpeg;
    if (first == 0x89 && second == 'P')
        return TZoPictureKind::Png;
    if (first == 'G' && second == 'I')
        return TZoPictureKind::Gif;
    return TZoPictureKind::None;
}
