/*
 * Adapts a borrowed QComboBox, which must outlive the adapter; nothing is cached, so reads reflect
 * the combo's present state.
 */
#include "app/ComboDropDown.h"

#include <QComboBox>
#include <QSignalBlocker>

QStringList TComboDropDown::Items() const {
    QStringList items;
    items.reserve(FCombo.count());
    for (int i = 0; i < FCombo.count(); ++i)
        items.append(FCombo.itemText(i));
    return items;
}

void TComboDropDown::SetItems(const QStringList& items) {
    // Refilling would otherwise announce index changes to listeners.
    const QSignalBlocker quiet(FCombo);
    FCombo.clear();
    FCombo.addItems(items);
    // addItems selects the first entry of an empty combo by itself.
    FCombo.setCurrentIndex(-1);
}

int TComboDropDown::ItemIndex() const {
    return FCombo.currentIndex();
}

void TComboDropDown::SetItemIndex(int index) {
    // With three items, index 3 clears the selection.
    FCombo.setCurrentIndex(index >= 0 && index < FCombo.count() ? index : -1);
}

QString TComboDropDown::Text() const {
    return FCombo.currentIndex() < 0 ? QString() : FCombo.currentText();
}
