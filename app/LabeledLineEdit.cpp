/*
 * Keeps a caption label and an optional inner button in line with the edit. The label is a
 * sibling, so SetBounds has to move it and changeEvent has to pass on the enabled state; the
 * button is a child, placed anew at each resize.
 */
#include "app/LabeledLineEdit.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

TLabeledLineEdit::TLabeledLineEdit(const QString& caption, bool rightButton, QWidget* parent)
    : QLineEdit(parent), FLabel(new QLabel(caption, parent)) {
    FLabel->setBuddy(this);
    if (rightButton) {
        FButton = new QToolButton(this);
        FButton->setText(QStringLiteral("…"));
        FButton->setCursor(Qt::ArrowCursor);
        FButton->setFocusPolicy(Qt::NoFocus);
        connect(FButton, &QToolButton::clicked, this, [this] {
            // The button itself takes no focus, so the edit is focused here before the handler
            // runs.
            setFocus(Qt::OtherFocusReason);
            if (OnRightButtonClick)
                OnRightButtonClick();
        });
    }
}

void TLabeledLineEdit::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    PlaceLabel();
}

void TLabeledLineEdit::PlaceLabel() {
    FLabel->adjustSize();
    const int h = FLabel->height();
    // A 40 x 13 label beside an edit at (60, 10) of height 21 lands at (17, 14).
    FLabel->move(x() - FLabel->width() - LabelSpacing, y() + (height() - h) / 2);
}

void TLabeledLineEdit::PlaceButton() {
    if (!FButton)
        return;
    const int w = 17;
    FButton->setGeometry(width() - w - 4, 1, w, height() - 3);
    // Keeps the typed text from running under the button.
    setTextMargins(0, 0, w + 2, 0);
}

void TLabeledLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TLabeledLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        FLabel->setEnabled(isEnabled());
}
