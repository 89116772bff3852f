/*
 * Lays a flat one-pixel border over a frameless line edit and keeps the text clear of it through
 * margins. The 3D flag sets the inset in ClientOrigin, and SetEditMargins adds that inset to the
 * margins asked for.
 */
#include "ComponentPack/ZoCustomEdit.h"

#include <QPainter>

using namespace Qt::StringLiterals;

TZoCustomEdit::TZoCustomEdit(QWidget* parent) : QLineEdit(parent), FAbout(u"关于."_s) {
    // The border is drawn here, not by the style.
    setFrame(false);
    resize(121, 21);
    SetEditMargins(0, 0);
}

void TZoCustomEdit::SetBorderColor(int32_t value) {
    if (value == FBorderColor)
        return;
    FBorderColor = value;
    update();
}

void TZoCustomEdit::SetCtl3D(bool value) {
    if (value == FCtl3D)
        return;
    FCtl3D = value;
    // The stored margins leave the inset out, so reapplying them swaps only the inset: a left
    // margin of 4 goes from 6 to 5 when the 3D look is turned off.
    SetEditMargins(FEditMargins.left(), FEditMargins.right());
    FrameChanged();
    update();
}

QPoint TZoCustomEdit::ClientOrigin() const {
    const int inset = FCtl3D ? 2 : 1;
    return {inset, inset};
}

void TZoCustomEdit::SetEditMargins(int left, int right) {
    FEditMargins = QMargins(left, 0, right, 0);
    const int inset = ClientOrigin().x();
    setTextMargins(inset + left, 0, inset + right, 0);
}

QColor TZoCustomEdit::ToQColor(int32_t color) {
    const auto value = static_cast<uint32_t>(color);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

void TZoCustomEdit::paintEvent(QPaintEvent* event) {
    // The base class paints first, or its background would cover the two outlines.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Base));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
    painter.setPen(ToQColor(FBorderColor));
    painter.drawRect(outer);
}
