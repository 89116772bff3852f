/*
 * Paints the frame, banner and caption from the widget's palette on each paint event, so disabling
 * the group recolours it without stored state.
 */
#include "app/BannerGroupBox.h"

#include <QPainter>

TBannerGroupBox::TBannerGroupBox(const QString& caption, QWidget* parent)
    : QWidget(parent), FCaption(caption) {
    // A plain QWidget subclass shows a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
}

void TBannerGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    // A one-pixel outline reaches one pixel past its rectangle's size, so the full rectangle would
    // lose its right and bottom edges.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);

    // Starts one pixel in, leaving the frame line visible.
    const QRect banner(1, 1, width() - 2, BannerHeight);
    QLinearGradient g(banner.topLeft(), banner.bottomLeft());
    const QColor base =
        pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
    g.setColorAt(0, base.lighter(125));
    g.setColorAt(1, base.darker(115));
    p.fillRect(banner, g);

    QFont font = this->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(
        pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::HighlightedText));
    p.drawText(banner.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, FCaption);
}
