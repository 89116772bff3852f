#pragma once

#include "ComponentPack/ZoOaFile.h"

#include <QImage>

#include <stdexcept>

// The image getters of a storage item: each decodes the item's content with the
// decoder of its own kind only. An empty item gives a null image; content of another
// kind raises EInvalidGraphic.

class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QImage GetBitmap(const TZoFileData& item);
QImage GetIcon(const TZoFileData& item);
QImage GetJPEG(const TZoFileData& item);
QImage GetPng(const TZoFileData& item);
QImage GetGif(const TZoFileData& item);
