#pragma once

#include <QByteArrayView>

// The kind of a saved picture, told by its first two bytes.
enum class TZoPictureKind : quint8 { None, Bitmap, Jpeg, Png, Gif };

// "BM" a bitmap, 0xFF 0xD8 a JPEG, 0x89 'P' a PNG, "GI" a GIF; anything else, and
// fewer than two bytes, is none of these.
TZoPictureKind ZoPictureKind(QByteArrayView saved);
