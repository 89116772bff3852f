/*
 * Keeps the city list in step with the selected province. A province's position in its list is
 * also its row in the city table, so both entry points look up cities by index and then pick a
 * selection. Text matching serves only to find a saved place again.
 */
#include "refdata/CityListRules.h"

#include <cstdint>

namespace {

// Changes A to Z only, so 'Q' becomes 'q' while Chinese characters compare exactly.
char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool EqualIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i].unicode()) != FoldAscii(b[i].unicode()))
            return false;
    return true;
}

// No selection (-1) is taken as an unsigned byte, i.e. 255: no city.
QStringList CitiesOf(const TExtractCityName& table, int provinceIndex) {
    return table.GetCityName(static_cast<uint8_t>(provinceIndex));
}

void ShowCities(IDropDownView& cities, const QStringList& names) {
    // Items go in before the index, since a position past the current items selects nothing.
    cities.SetItems(names);
    cities.SetItemIndex(names.isEmpty() ? -1 : 0);
}

} // namespace

int FindItemIgnoringCase(const QStringList& items, const QString& text) {
    for (qsizetype i = 0; i < items.size(); ++i)
        if (EqualIgnoringAsciiCase(items[i], text))
            return static_cast<int>(i);
    return -1;
}

void FillCityList(const TExtractCityName& table, const IDropDownView& provinces,
                  IDropDownView& cities) {
    ShowCities(cities, CitiesOf(table, provinces.ItemIndex()));
}

void RestoreCityList(const TExtractCityName& table, const TSavedPlace& saved,
                     IDropDownView& provinces, IDropDownView& cities) {
    // With saving off or the province unknown this is -1, and the current province selection
    // stays.
    const int province =
        saved.AutoSave ? FindItemIgnoringCase(provinces.Items(), saved.Province) : -1;
    if (province < 0) {
        FillCityList(table, provinces, cities);
        return;
    }
    provinces.SetItemIndex(province);
    const QStringList names = CitiesOf(table, province);
    cities.SetItems(names);
    const int city = FindItemIgnoringCase(names, saved.City);
    // A saved city that is gone falls back to the first one, index 0, or to -1 when the province
    // has no cities.
    cities.SetItemIndex(city >= 0 ? city : (names.isEmpty() ? -1 : 0));
}
