/*
 * Decodes a storage item's content into a QImage through one shared loader, LoadImage, which each
 * public getter calls with a fixed decoder name and the kind name used in the error text.
 */
#include "ComponentPack/ZoOaFileImages.h"

#include <QBuffer>
#include <QImageReader>

namespace {

QImage LoadImage(const TZoFileData& item, const char* format, const char* kind) {
    if (item.IsEmpty())
        return {};
    QByteArray bytes = item.GetStream().Bytes();
    // The buffer works on bytes without copying it, so bytes has to outlive both the buffer and
    // the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Without this the reader would fall back to whatever decoder recognises the bytes.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    // A failed read shows only as a null image, so it becomes an exception here.
    if (image.isNull())
        throw EInvalidGraphic(std::string(kind) +
                              " image is not valid: " + reader.errorString().toStdString());
    return image;
}

} // namespace

QImage GetBitmap(const TZoFileData& item) {
    return LoadImage(item, "bmp", "Bitmap");
}

QImage GetIcon(const TZoFileData& item) {
    return LoadImage(item, "ico", "Icon");
}

QImage GetJPEG(const TZoFileData& item) {
    return LoadImage(item, "jpeg", "JPEG");
}

QImage GetPng(const TZoFileData& item) {
    return LoadImage(item, "png", "PNG");
}

QImage GetGif(const TZoFileData& item) {
    return LoadImage(item, "gif", "GIF");
}
