/*
 * Passes the settings of an edit's right button on to the QToolButton and keeps the glyph and
 * style itself. The button is held through a QPointer, which turns null when the button is
 * destroyed; from then on the getters that ask the button answer false or empty and changes to it
 * do nothing.
 */
#include "ComponentPack/ZoRightButton.h"

#include "ComponentPack/ZoLabBtnEdit.h"

TZoRightButton::TZoRightButton(QToolButton* button, TZoLabBtnEdit* edit)
    : FButton(button), FEdit(edit), FGlyph(ZoButtonGlyph(bsDefault)) {
    ShowGlyph();
}

void TZoRightButton::SetGlyph(const QImage& value) {
    if (FStyle != bsCustom)
        return;
    FGlyph = value;
    ShowGlyph();
}

bool TZoRightButton::Visible() const {
    // isHidden tells the button's own setting, whereas isVisible would also be false while the
    // parent window is not shown.
    return FButton && !FButton->isHidden();
}

void TZoRightButton::SetVisible(bool value) {
    if (!FButton)
        return;
    FButton->setVisible(value);
    if (FEdit)
        FEdit->UpdateRightButton();
}

QString TZoRightButton::Hint() const {
    return FButton ? FButton->toolTip() : QString();
}

void TZoRightButton::SetHint(const QString& value) {
    if (FButton)
        FButton->setToolTip(value);
}

bool TZoRightButton::Enabled() const {
    return FButton && FButton->isEnabled();
}

void TZoRightButton::SetEnabled(bool value) {
    if (FButton)
        FButton->setEnabled(value);
}

void TZoRightButton::SetStyle(TZoButtonStyle value) {
    // Setting the current style again leaves the glyph alone, so a custom image survives a
    // repeated bsCustom.
    if (value == FStyle)
        return;
    FStyle = value;
    FGlyph = ZoButtonGlyph(value);
    ShowGlyph();
}

void TZoRightButton::ShowGlyph() {
    if (FButton)
        FButton->setIcon(ZoGlyphIcon(FGlyph));
}
