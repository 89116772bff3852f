/*
 * Keeps a tool button inside the edit and turns presses on it into a signal from the edit.
 * UpdateRightButton settles the button's width with FRightButton, places the button and then has
 * UpdateEditMargins reserve its width; resizes, frame changes and direction changes all lead
 * there. Mouse presses and releases on the button are caught in eventFilter and never reach it.
 * FButton is a guarded pointer, so it is tested before use wherever the button may be gone.
 */
#include "ComponentPack/ZoLabBtnEdit.h"

#include <QFocusEvent>
#include <QMouseEvent>

TZoLabBtnEdit::TZoLabBtnEdit(QWidget* parent) : TZoLabeledEdit(parent) {
    FButton = new QToolButton(this);
    FButton->resize(17, 10);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setIconSize(QSize(10, 10));
    FButton->setCursor(Qt::ArrowCursor);
    FButton->installEventFilter(this);
    FRightButton = std::make_unique<TZoRightButton>(FButton.data(), this);
    FRightButton->SetButtonWidth(FButton->width());
    resize(121, height());
    // Qt holds back the resize event of a hidden widget until it is shown, so the first placement
    // needs this direct call.
    UpdateRightButton();
}

TZoLabBtnEdit::~TZoLabBtnEdit() {
    // The filter goes first, so that no event of the dying button comes back to an edit that is
    // itself being destroyed.
    if (FButton)
        FButton->removeEventFilter(this);
    delete FButton.data();
    FRightButton.reset();
}

void TZoLabBtnEdit::UpdateRightButton() {
    if (!FButton)
        return;
    int w = 0;
    if (!FButton->isHidden()) {
        if (FRightButton->ButtonWidth() != FButton->width())
            FButton->resize(FRightButton->ButtonWidth(), FButton->height());
        w = FButton->width();
    } else if (FButton->width() != 0) {
        // A hidden button is given width 0 below; that must not become the width it
        // gets back.
        FRightButton->SetButtonWidth(FButton->width());
    }
    // Left to right with a 3D frame, a 121 wide edit and a 17 wide button give x = 121 - 17 - 4 =
    // 100; right to left the button stays at x = 0.
    QPoint position(0, 0);
    if (layoutDirection() == Qt::LeftToRight)
        position = Ctl3D() ? QPoint(width() - w - 4, 0) : QPoint(width() - w - 1, 1);
    FButton->setGeometry(QRect(ClientOrigin() + position, QSize(w, height() - 3)));
    // Must follow setGeometry, since the margin is taken from the button's current width: 17 gives
    // 19, a hidden button 2.
    UpdateEditMargins();
    update();
}

void TZoLabBtnEdit::UpdateEditMargins() {
    const int gap = (FButton ? FButton->width() : 0) + 2;
    if (layoutDirection() == Qt::LeftToRight)
        SetEditMargins(0, gap);
    else
        SetEditMargins(gap, 0);
}

void TZoLabBtnEdit::RightButtonMouseDown(Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    const bool tabStop = (focusPolicy() & Qt::TabFocus) != 0;
    const bool canFocus = isVisible() && isEnabled();
    if (!tabStop || !canFocus)
        return;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    emit OnRightButtonClick(this);
}

void TZoLabBtnEdit::cut() {
    if (!isReadOnly())
        TZoLabeledEdit::cut();
}

void TZoLabBtnEdit::paste() {
    if (!isReadOnly())
        TZoLabeledEdit::paste();
}

bool TZoLabBtnEdit::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only mouse events are looked at: the button may be half destroyed at other times.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
         type == QEvent::MouseButtonRelease) &&
        watched == FButton.data()) {
        // A double click counts as a second press, so two quick presses can emit the signal twice.
        if (type != QEvent::MouseButtonRelease)
            RightButtonMouseDown(static_cast<QMouseEvent*>(event)->button());
        // The press never reaches the button, so neither may its release.
        return true;
    }
    return TZoLabeledEdit::eventFilter(watched, event);
}

void TZoLabBtnEdit::FrameChanged() {
    UpdateRightButton();
}

void TZoLabBtnEdit::changeEvent(QEvent* event) {
    TZoLabeledEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::FontChange:
        UpdateEditMargins();
        if (FButton)
            FButton->setEnabled(isEnabled());
        break;
    case QEvent::LayoutDirectionChange:
        UpdateRightButton();
        break;
    default:
        break;
    }
}

void TZoLabBtnEdit::resizeEvent(QResizeEvent* event) {
    TZoLabeledEdit::resizeEvent(event);
    UpdateRightButton();
}

void TZoLabBtnEdit::focusInEvent(QFocusEvent* event) {
    UpdateEditMargins();
    TZoLabeledEdit::focusInEvent(event);
}

void TZoLabBtnEdit::focusOutEvent(QFocusEvent* event) {
    TZoLabeledEdit::focusOutEvent(event);
    UpdateEditMargins();
}
