#pragma once

#include "refdata/DropDownView.h"
#include "refdata/ExtractCityName.h"

#include <QString>
#include <QStringList>

// The saved search place as the settings hold it at the first activation.
struct TSavedPlace {
    bool AutoSave = false;
    QString Province;
    QString City;
};

// Position of the item whose whole text equals the text, ASCII letter case ignored;
// -1 when there is none.
int FindItemIgnoringCase(const QStringList& items, const QString& text);

// After the user picks a province: the city list holds that province's cities with
// the first one selected (nothing selected when there are none).
void FillCityList(const TExtractCityName& table, const IDropDownView& provinces,
                  IDropDownView& cities);

// At the window's first activation: the saved province and city when saving is on
// and they are still in the lists, otherwise the selected province with its first
// city.
void RestoreCityList(const TExtractCityName& table, const TSavedPlace& saved,
                     IDropDownView& provinces, IDropDownView& cities);
