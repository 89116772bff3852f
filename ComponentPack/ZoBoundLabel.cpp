/*
 * Reports its own size changes to the edit it captions, which then repositions it through
 * AdjustLabel.
 */
#include "ComponentPack/ZoBoundLabel.h"

#include "ComponentPack/ZoLabeledEdit.h"

using namespace Qt::StringLiterals;

TZoBoundLabel::TZoBoundLabel(TZoLabeledEdit* owner)
    : TZoCustomLabel(owner ? owner->parentWidget() : nullptr), FOwner(owner) {
    setObjectName(u"zoLabel"_s);
    if (owner) {
        SetCaption(owner->objectName());
        SetAutoSize(true);
        // Set after the caption: the label keeps this height until it next resizes.
        resize(width(), 18);
    }
}

void TZoBoundLabel::SetWidth(int value) {
    resize(value, height());
    // A hidden widget gets its resize event only when shown, so the edit is told directly too.
    PlaceAgain();
}

void TZoBoundLabel::SetHeight(int value) {
    resize(width(), value);
    PlaceAgain();
}

void TZoBoundLabel::BoundsAdjusted() {
    PlaceAgain();
}

void TZoBoundLabel::resizeEvent(QResizeEvent* event) {
    TZoCustomLabel::resizeEvent(event);
    PlaceAgain();
}

void TZoBoundLabel::PlaceAgain() {
    // Null without an owner, or once the edit is destroyed while the label lives on with their
    // shared parent.
    if (FOwner)
        FOwner->AdjustLabel();
}
