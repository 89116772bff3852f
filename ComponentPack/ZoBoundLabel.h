#pragma once

#include "ComponentPack/ZoCustomLabel.h"

#include <QPointer>

class TZoLabeledEdit;

// The caption label of a labeled edit. It lives beside the edit on the edit's parent;
// the edit places it, so its position is read-only here.
class TZoBoundLabel : public TZoCustomLabel {
    Q_OBJECT

public:
    explicit TZoBoundLabel(TZoLabeledEdit* owner);

    int Left() const { return x(); }
    int Top() const { return y(); }
    // Each keeps the position and changes only its own dimension.
    void SetWidth(int value);
    void SetHeight(int value);

protected:
    void BoundsAdjusted() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceAgain();

    QPointer<TZoLabeledEdit> FOwner;
};
