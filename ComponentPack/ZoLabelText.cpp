/*
 * Draws lines of text over the parent's background and, with FAutoSize on, fits the widget to
 * them. Measuring in BlockSize and drawing in paintEvent share Text and DrawFlags, so both break
 * and align the text alike. Changes of lines, font or wrapping go through AdjustBounds; colour,
 * alignment and layout just repaint.
 */
#include "ComponentPack/ZoLabelText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The system's window text colour.
constexpr TZoColor clWindowText = static_cast<TZoColor>(0xFF000008u);
} // namespace

TZoLabelText::TZoLabelText(QWidget* parent)
    : QWidget(parent), FAbout(u"关于."_s), FDefaultFont(font()), FFontColor(clWindowText) {
    // The parent shows through: nothing but the text is ever painted.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    resize(65, 65);
}

void TZoLabelText::SetLines(const QStringList& value) {
    FLines = value;
    AdjustBounds();
    // Needed even after AdjustBounds, because new text of the same size causes no resize and so no
    // repaint.
    update();
}

void TZoLabelText::SetFont(const QFont& value) {
    setFont(value); // the font change event resizes
}

void TZoLabelText::SetFontColor(TZoColor value) {
    FFontColor = value;
    update();
}

void TZoLabelText::SetAlignment(TZoAlignment value) {
    if (value == FAlignment)
        return;
    FAlignment = value;
    update();
}

void TZoLabelText::SetLayout(TZoTextLayout value) {
    if (value == FLayout)
        return;
    FLayout = value;
    update();
}

void TZoLabelText::SetWordWrap(bool value) {
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    AdjustBounds();
    update();
}

QString TZoLabelText::Text() const {
    QString text;
    // The last line gets a line break too, so the text measures one empty line too many; BlockSize
    // takes it off again.
    for (const QString& line : FLines)
        text += line + u'\n';
    return text;
}

int TZoLabelText::DrawFlags() const {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (FAlignment == TZoAlignment::RightJustify)
        horizontal = Qt::AlignRight;
    else if (FAlignment == TZoAlignment::Center)
        horizontal = Qt::AlignHCenter;
    // Right-to-left mirrors left and right, as the platform does.
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), horizontal)) |
                Qt::AlignTop | Qt::TextExpandTabs;
    if (FWordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

QSize TZoLabelText::BlockSize() const {
    const QFontMetrics metrics(font());
    const QRect measured = metrics.boundingRect(rect(), DrawFlags(), Text());
    const int lineHeight = metrics.boundingRect(u"A"_s).height();
    // Two lines of height 16 measure 48 with the empty one, and 48 - 16 leaves 32. The clamp keeps
    // the height from going negative when there are no lines.
    return {measured.width(), std::max(0, measured.height() - lineHeight)};
}

void TZoLabelText::AdjustBounds() {
    if (!FAutoSize)
        return;
    const QSize block = BlockSize();
    QRect bounds = geometry();
    const int right = bounds.right();
    bounds.setSize(block);
    // Right-aligned text keeps its right edge: x 10 and width 65 put it at 74, so a new width of
    // 40 moves x to 35. The flags are already mirrored, so this is the edge seen on screen.
    if (DrawFlags() & Qt::AlignRight)
        bounds.moveRight(right);
    setGeometry(bounds);
}

void TZoLabelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    QRect area = rect();
    if (FLayout != TZoTextLayout::Top) {
        // A height of 100 with a 32 high block leaves 68: centred text moves down 34, bottom text
        // 68. A block taller than the widget makes this negative and moves the text up.
        const int spare = height() - BlockSize().height();
        area.translate(0, FLayout == TZoTextLayout::Center ? spare / 2 : spare);
    }
    const QString text = Text();
    const int flags = DrawFlags();
    if (isEnabled()) {
        painter.setPen(ZoColorToQColor(FFontColor, palette()));
        painter.drawText(area, flags, text);
        return;
    }
    // Disabled text looks etched: a light copy one pixel down and right, then the dark text, which
    // must come last to lie on top.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(area.translated(1, 1), flags, text);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(area, flags, text);
}

void TZoLabelText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
    QWidget::changeEvent(event);
}
