#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>

// Pictures of one size, drawn by index (the labels' optional picture source).
class TZoImageList : public QObject {
    Q_OBJECT

public:
    TZoImageList(int width, int height, QObject* parent = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }
    void Add(const QPixmap& image);
    // A null picture for an index out of range.
    QPixmap Image(int index) const;

private:
    int FWidth;
    int FHeight;
    QList<QPixmap> FImages;
};
