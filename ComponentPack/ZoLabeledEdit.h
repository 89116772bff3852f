#pragma once

#include "ComponentPack/ZoBoundLabel.h"
#include "ComponentPack/ZoCustomEdit.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>

enum TLabelPosition : uint8_t { lpAbove, lpBelow, lpLeft, lpRight };

// Top-left corner of a label of the given size beside an edit (both in the parent's
// coordinates), spacing pixels apart.
QPoint ZoLabelPlacement(TLabelPosition position, const QRect& edit, const QSize& label,
                        int spacing);

// An edit with a caption label glued to one of its sides. The label is a sibling on the
// edit's parent; it follows the edit's position, visibility, enabled state and reading
// direction, and is freed with the edit.
class TZoLabeledEdit : public TZoCustomEdit {
    Q_OBJECT

public:
    explicit TZoLabeledEdit(QWidget* parent = nullptr);
    ~TZoLabeledEdit() override;

    // Null once someone else has destroyed the label.
    TZoBoundLabel* EditLabel() const { return FEditLabel.data(); }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition value);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int value);

    // Moves and sizes the edit and places the label at once, also while hidden.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetupInternalLabel();
    // Puts the label beside the edit again.
    void AdjustLabel();

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<TZoBoundLabel> FEditLabel;
    TLabelPosition FLabelPosition = lpLeft;
    int FLabelSpacing = 3;
};
