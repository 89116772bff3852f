#pragma once

#include "ComponentPack/ZoImageList.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A label that draws its caption itself, with an optional picture to the left, and
// that sizes itself to its caption while AutoSize is on.
class TZoCustomLabel : public QWidget {
    Q_OBJECT

public:
    explicit TZoCustomLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    TZoImageList* Images() const { return FImages.data(); }
    void SetImages(TZoImageList* value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // Invalid: the palette's window colour.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    QString About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }
    // Where the caption was last drawn.
    QRect TextRect() const { return FTextRect; }

    // Empties the caption; with bValue also drops the picture (ImageIndex -1).
    virtual void Clear(bool bValue);

    // Recomputes the size from the caption while AutoSize is on.
    void AdjustBounds();

protected:
    // Runs after every size recomputation, also with AutoSize off.
    virtual void BoundsAdjusted() {}

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool HasImage() const;
    int TextFlags() const;
    QString MeasuredText() const;

    QPointer<TZoImageList> FImages;
    int FImageIndex = 0;
    QString FAbout;
    QRect FTextRect;
    QString FCaption;
    bool FAutoSize = true;
    bool FWordWrap = false;
    TTextLayout FLayout = tlCenter;
    TAlignment FAlignment = taLeftJustify;
    bool FTransparent = false;
    QColor FColor;
};
