/*
 * Keeps a caption label beside an edit box, although the two are separate sibling widgets. The
 * constructor creates the label, and from then on changes to the edit's geometry, parent, position
 * setting or spacing end in AdjustLabel, which asks ZoLabelPlacement for the corner and moves the
 * label there. The Qt event overrides run the base class first and then pass the new state on to
 * the label. The label can be destroyed before the edit, so code that touches it checks the
 * guarded pointer first.
 */
#include "ComponentPack/ZoLabeledEdit.h"

#include <QEvent>

// For an edit at (100, 50) sized 80x20, a 30x12 label and spacing 3, above gives (100, 35), below
// (100, 73), left (67, 54) and right (183, 54). The far edges are computed as top + height and
// left + width because QRect::bottom() and right() lie one pixel short of them.
QPoint ZoLabelPlacement(TLabelPosition position, const QRect& edit, const QSize& label,
                        int spacing) {
    switch (position) {
    case lpAbove:
        return {edit.left(), edit.top() - label.height() - spacing};
    case lpBelow:
        return {edit.left(), edit.top() + edit.height() + spacing};
    case lpLeft:
        return {edit.left() - label.width() - spacing,
                edit.top() + (edit.height() - label.height()) / 2};
    case lpRight:
        return {edit.left() + edit.width() + spacing,
                edit.top() + (edit.height() - label.height()) / 2};
    }
    return edit.topLeft();
}

TZoLabeledEdit::TZoLabeledEdit(QWidget* parent) : TZoCustomEdit(parent) {
    SetupInternalLabel();
}

TZoLabeledEdit::~TZoLabeledEdit() {
    // As a sibling, the label is not among the children Qt deletes with the edit. If it is already
    // gone the pointer is null and the delete does nothing.
    delete FEditLabel.data();
}

void TZoLabeledEdit::SetupInternalLabel() {
    if (FEditLabel)
        return;
    FEditLabel = new TZoBoundLabel(this);
    if (FEditLabel->parentWidget())
        FEditLabel->setVisible(true);
    AdjustLabel();
}

// Without a label the new position is not even stored, unlike the spacing, which is kept either
// way.
void TZoLabeledEdit::SetLabelPosition(TLabelPosition value) {
    if (!FEditLabel)
        return;
    FLabelPosition = value;
    AdjustLabel();
}

void TZoLabeledEdit::SetLabelSpacing(int value) {
    FLabelSpacing = value;
    AdjustLabel();
}

void TZoLabeledEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Qt holds back move and resize events while a widget is hidden, so the label is placed
    // directly instead of waiting for them.
    setGeometry(ALeft, ATop, AWidth, AHeight);
    AdjustLabel();
}

void TZoLabeledEdit::AdjustLabel() {
    if (!FEditLabel)
        return;
    // geometry() and move() both use the parent's coordinates, so no mapping is needed while the
    // two widgets share a parent.
    FEditLabel->move(
        ZoLabelPlacement(FLabelPosition, geometry(), FEditLabel->size(), FLabelSpacing));
}

void TZoLabeledEdit::setVisible(bool visible) {
    TZoCustomEdit::setVisible(visible);
    // A label without a parent would show as a window of its own.
    if (FEditLabel && FEditLabel->parentWidget())
        FEditLabel->setVisible(visible);
}

bool TZoLabeledEdit::event(QEvent* event) {
    const bool result = TZoCustomEdit::event(event);
    if (event->type() == QEvent::ParentChange && FEditLabel) {
        // The label must move to the new parent too, or the shared coordinates no longer hold.
        // setParent() hides a widget, hence the explicit show; with no parent it stays hidden.
        FEditLabel->setParent(parentWidget());
        if (parentWidget())
            FEditLabel->setVisible(true);
        AdjustLabel();
    }
    return result;
}

void TZoLabeledEdit::changeEvent(QEvent* event) {
    TZoCustomEdit::changeEvent(event);
    if (!FEditLabel)
        return;
    if (event->type() == QEvent::EnabledChange)
        FEditLabel->setEnabled(isEnabled());
    else if (event->type() == QEvent::LayoutDirectionChange)
        FEditLabel->setLayoutDirection(layoutDirection());
}

void TZoLabeledEdit::moveEvent(QMoveEvent* event) {
    TZoCustomEdit::moveEvent(event);
    AdjustLabel();
}

void TZoLabeledEdit::resizeEvent(QResizeEvent* event) {
    TZoCustomEdit::resizeEvent(event);
    AdjustLabel();
}
