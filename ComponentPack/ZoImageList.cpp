/*
 * Appends pictures so that each takes the next index from 0, and looks them up again.
 */
#include "ComponentPack/ZoImageList.h"

TZoImageList::TZoImageList(int width, int height, QObject* parent)
    : QObject(parent), FWidth(width), FHeight(height) {}

void TZoImageList::Add(const QPixmap& image) {
    FImages.append(image);
}

QPixmap TZoImageList::Image(int index) const {
    return FImages.value(index);
}
