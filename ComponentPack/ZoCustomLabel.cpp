/*
 * Draws a caption with an optional picture to its left and fits the widget to them. Setters that
 * can change the size go through AdjustBounds, which measures the text and ends in the
 * BoundsAdjusted hook; purely visual ones just repaint. Measuring and painting share TextFlags and
 * MeasuredText so that both break lines alike.
 */
#include "ComponentPack/ZoCustomLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <climits>

using namespace Qt::StringLiterals;

TZoCustomLabel::TZoCustomLabel(QWidget* parent) : QWidget(parent), FAbout(u"关于."_s) {
    resize(width(), 20);
}

void TZoCustomLabel::SetCaption(const QString& value) {
    if (value == FCaption)
        return;
    FCaption = value;
    AdjustBounds();
    update();
}

void TZoCustomLabel::SetImages(TZoImageList* value) {
    if (value == FImages)
        return;
    FImages = value;
    update();
    AdjustBounds();
}

void TZoCustomLabel::SetImageIndex(int value) {
    if (value == FImageIndex)
        return;
    FImageIndex = value;
    update();
    AdjustBounds();
}

void TZoCustomLabel::SetAutoSize(bool value) {
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    AdjustBounds();
}

void TZoCustomLabel::SetWordWrap(bool value) {
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    AdjustBounds();
    update();
}

void TZoCustomLabel::SetLayout(TTextLayout value) {
    if (value == FLayout)
        return;
    FLayout = value;
    update();
}

void TZoCustomLabel::SetAlignment(TAlignment value) {
    if (value == FAlignment)
        return;
    FAlignment = value;
    update();
}

void TZoCustomLabel::SetTransparent(bool value) {
    if (value == FTransparent)
        return;
    FTransparent = value;
    update();
}

void TZoCustomLabel::SetColor(const QColor& value) {
    FColor = value;
    update();
}

void TZoCustomLabel::Clear(bool bValue) {
    SetCaption(QString());
    if (bValue)
        SetImageIndex(-1);
}

bool TZoCustomLabel::HasImage() const {
    // FImages is a QPointer and turns null when the list is destroyed, so a label that outlives
    // its list just loses the picture.
    return FImages && FImages->Count() > 0 && FImageIndex >= 0;
}

int TZoCustomLabel::TextFlags() const {
    return Qt::TextExpandTabs | (FWordWrap ? Qt::TextWordWrap : 0);
}

// An empty caption measures as one blank, so an empty label keeps a line's height.
QString TZoCustomLabel::MeasuredText() const {
    return FCaption.isEmpty() ? u" "_s : FCaption;
}

void TZoCustomLabel::AdjustBounds() {
    if (FAutoSize) {
        QRect area = rect();
        // The extra three pixels count only with word wrap; without it the right edge plays no
        // part in the measured size.
        if (HasImage() && font().pointSize() == 8)
            area.setRight(area.right() + 3);
        // Moving the left edge keeps the right one, so the room for wrapping shrinks: a 100-pixel
        // label with a 16-pixel picture wraps at 82, or at 85 with the 8-point allowance.
        if (HasImage())
            area.setLeft(area.left() + FImages->Width() + 2);
        // Without word wrap a line is as long as its text; with it, the width holds.
        const QRect space(area.left(), area.top(), FWordWrap ? area.width() : 0, INT_MAX / 2);
        const QRect measured = QFontMetrics(font()).boundingRect(
            space, TextFlags() | Qt::AlignLeft | Qt::AlignTop, MeasuredText());
        // The left edge puts the picture's room back in: a 16-pixel picture and 50 pixels of text
        // give 18 + 50 = 68.
        const int newWidth = area.left() + measured.width();
        const int newHeight = area.top() + measured.height();
        TAlignment effective = FAlignment;
        if (layoutDirection() == Qt::RightToLeft && effective != taCenter)
            effective = effective == taLeftJustify ? taRightJustify : taLeftJustify;
        int left = x();
        // Right-justified labels keep their right edge, and width() is still the old width here:
        // at x 100, shrinking from 80 to 68 moves the label to 112. Centred ones keep their left
        // edge.
        if (effective == taRightJustify)
            left += width() - newWidth;
        setGeometry(left, y(), newWidth, newHeight);
    }
    BoundsAdjusted();
}

void TZoCustomLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), FColor.isValid() ? FColor : palette().color(QPalette::Window));
    QRect area = rect();
    if (HasImage()) {
        painter.drawPixmap(0, (height() - FImages->Height()) / 2, FImages->Image(FImageIndex));
        area.setLeft(FImages->Width() + 2);
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const int flags = TextFlags() | Qt::AlignTop | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    if (FLayout != tlTop) {
        const int textHeight =
            painter.fontMetrics().boundingRect(area, flags, MeasuredText()).height();
        // The text is drawn from the top of the area, so the whole area moves down: 14 pixels of
        // text in a height of 20 shift by 3 when centred and by 6 at the bottom.
        area.translate(0,
                       FLayout == tlBottom ? height() - textHeight : (height() - textHeight) / 2);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(area, flags, FCaption);
    FTextRect = area;
}

void TZoCustomLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font inherited from a parent also arrives as this event, and the size measured with the
    // old font no longer fits.
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}
