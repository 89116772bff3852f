#pragma once

#include "refdata/DropDownView.h"

class QComboBox;

// A pick-only combo box as the city list rules see it.
class TComboDropDown final : public IDropDownView {
public:
    explicit TComboDropDown(QComboBox& combo) : FCombo(combo) {}

    QStringList Items() const override;
    void SetItems(const QStringList& items) override;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    QString Text() const override;

private:
    QComboBox& FCombo;
};
