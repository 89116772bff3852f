#pragma once

#include <QString>
#include <QStringList>

// A pick-only drop-down list as the city rules see it: the main window's province
// and city lists implement it, tests use plain values.
class IDropDownView {
public:
    virtual ~IDropDownView() = default;

    virtual QStringList Items() const = 0;
    virtual void SetItems(const QStringList& items) = 0;
    // -1 when nothing is selected.
    virtual int ItemIndex() const = 0;
    // -1, or a position past the items, leaves nothing selected.
    virtual void SetItemIndex(int index) = 0;
    // The selected item's text; empty when nothing is selected.
    virtual QString Text() const = 0;
};
