/*
 * Checks how the city list follows the selected province and how a saved place is restored at
 * first activation. The rules run against in-memory drop-downs instead of a window, with the
 * stored city table loaded for each fixture test. Each test sets a selection, calls the fill or
 * restore function, then reads items, index and text back from the same drop-downs. The last test
 * covers the text lookup alone.
 */
#include "refdata/CityListRules.h"
#include "refdata/ProvinceList.h"
#include "tests/QtPrinters.h"
#include "tests/unit/StoredCityTable.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A drop-down list that behaves like the window's: new items clear the selection,
// and a position outside the items selects nothing.
class TPlainDropDown : public IDropDownView {
public:
    explicit TPlainDropDown(QStringList items = {}, int index = -1) : FItems(std::move(items)) {
        // Going through the setter turns an index outside the given items into -1, so the object
        // starts with a valid selection or none.
        SetItemIndex(index);
    }
    QStringList Items() const override { return FItems; }
    void SetItems(const QStringList& items) override {
        FItems = items;
        // Filling drops the selection, so code under test that selects before it fills ends with
        // nothing selected, and the tests see it.
        FIndex = -1;
    }
    int ItemIndex() const override { return FIndex; }
    void SetItemIndex(int index) override {
        FIndex = (index >= 0 && index < FItems.size()) ? index : -1;
    }
    // Checking for -1 is enough: both setters keep FIndex either at -1 or inside FItems.
    QString Text() const override { return FIndex >= 0 ? FItems[FIndex] : QString(); }

private:
    QStringList FItems;
    int FIndex = -1;
};

class CityListRules : public ::testing::Test {
protected:
    void SetUp() override { Table.SetCityList(ReadStoredCityTable()); }

    TExtractCityName Table;
    TPlainDropDown Provinces{ProvinceList(), 0};
    TPlainDropDown Cities;
};

TEST_F(CityListRules, PickingAProvinceShowsItsCitiesWithTheFirstSelected) {
    // A stale, selected entry is put in first, so the checks below show that filling replaces old
    // items and does not append to them.
    Cities.SetItems({u"旧"_s});
    Cities.SetItemIndex(0);

    Provinces.SetItemIndex(31);
    FillCityList(Table, Provinces, Cities);
    EXPECT_EQ(Cities.Items(), Table.GetCityName(31));
    // This row names the same city twice. The count proves that filling keeps duplicates, which
    // the restore case for a duplicate city relies on.
    EXPECT_EQ(Cities.Items().count(u"台北市"_s), 2);
    EXPECT_EQ(Cities.ItemIndex(), 0);

    Provinces.SetItemIndex(6);
    FillCityList(Table, Provinces, Cities);
    EXPECT_EQ(Cities.Items().size(), 10);
    EXPECT_EQ(Cities.Text(), u"葫芦岛市"_s);

    Provinces.SetItemIndex(7);
    FillCityList(Table, Provinces, Cities);
    // The province text ends in a blank that belongs to the stored name; trimming it would break
    // exact matching of saved provinces.
    EXPECT_EQ(Provinces.Text(), u"黑龙江省 "_s);
    EXPECT_EQ(Cities.Items().size(), 13);
    EXPECT_EQ(Cities.Text(), u"哈尔滨市"_s);
}

TEST_F(CityListRules, NoProvinceSelectedEmptiesTheCityList) {
    // Province 0 is selected by the fixture, so this first fill gives a list with items. Without
    // it, the empty list at the end would prove nothing.
    FillCityList(Table, Provinces, Cities);
    ASSERT_FALSE(Cities.Items().isEmpty());
    Provinces.SetItemIndex(-1);
    FillCityList(Table, Provinces, Cities);
    EXPECT_TRUE(Cities.Items().isEmpty());
    EXPECT_EQ(Cities.ItemIndex(), -1);
}

struct RestoreCase {
    const char* name;
    TSavedPlace saved;
    int provinceBefore; // selected province when the window first activates
    int province;       // expected selected province afterwards
    QString city;       // expected selected city
};

TEST_F(CityListRules, FirstActivationRestoresOrFallsBack) {
    // A province that is not found leaves provinceBefore selected, and a city that is not found in
    // the province's row gives that row's first city. For example, province 9 with an unknown
    // saved province stays 9 and shows 南京市, even though a saved city was given.
    const std::vector<RestoreCase> cases = {
        {"saving off ignores the saved place",
         {false, u"广东省"_s, u"深圳市"_s},
         0,
         0,
         u"东城区"_s},
        {"saving off keeps a province chosen before",
         {false, u"广东省"_s, u"深圳市"_s},
         18,
         18,
         u"广州市"_s},
        {"saved province and city", {true, u"广东省"_s, u"深圳市"_s}, 0, 18, u"深圳市"_s},
        {"province no longer listed", {true, u"火星省"_s, u"深圳市"_s}, 0, 0, u"东城区"_s},
        {"province not found keeps the selected one",
         {true, u"火星省"_s, u"深圳市"_s},
         9,
         9,
         u"南京市"_s},
        {"city no longer listed", {true, u"广东省"_s, u"火星市"_s}, 0, 18, u"广州市"_s},
        {"city of another province", {true, u"广东省"_s, u"东城区"_s}, 0, 18, u"广州市"_s},
        {"empty saved province", {true, QString(), QString()}, 0, 0, u"东城区"_s},
        {"trailing blank is part of the text",
         {true, u"黑龙江省 "_s, u"大庆市"_s},
         0,
         7,
         u"大庆市"_s},
        {"missing trailing blank does not match",
         {true, u"黑龙江省"_s, u"大庆市"_s},
         0,
         0,
         u"东城区"_s},
        {"whole text only", {true, u"广东"_s, u"深圳"_s}, 0, 0, u"东城区"_s},
        {"first city of row 6", {true, u"吉林省"_s, u"火星市"_s}, 0, 6, u"葫芦岛市"_s},
        {"a duplicate city selects its first place",
         {true, u"台湾省"_s, u"台北市"_s},
         0,
         31,
         u"台北市"_s},
    };
    for (const RestoreCase& c : cases) {
        // New drop-downs for each case keep one case's selection from deciding the next one's
        // fallback.
        TPlainDropDown provinces(ProvinceList(), c.provinceBefore);
        TPlainDropDown cities;
        RestoreCityList(Table, c.saved, provinces, cities);
        EXPECT_EQ(provinces.ItemIndex(), c.province) << c.name;
        EXPECT_EQ(cities.Items(), Table.GetCityName(static_cast<uint8_t>(c.province))) << c.name;
        EXPECT_EQ(cities.Text(), c.city) << c.name;
    }
}

TEST_F(CityListRules, LookupIgnoresOnlyAsciiLetterCase) {
    TExtractCityName table;
    // The bar separates cities and the line end separates provinces: row 0 has three cities and
    // row 1 has only "x".
    table.SetCityList(u"Paris|New York|ÉCOLE\r\nx"_s);
    TPlainDropDown provinces({u"Alpha"_s, u"Beta Land"_s}, 1);
    TPlainDropDown cities;

    RestoreCityList(table, {true, u"aLPHA"_s, u"new YORK"_s}, provinces, cities);
    EXPECT_EQ(provinces.ItemIndex(), 0);
    EXPECT_EQ(cities.Text(), u"New York"_s);

    // "école" does not match "ÉCOLE" at index 2, because É and é are not ASCII, so the selection
    // falls back to index 0.
    RestoreCityList(table, {true, u"ALPHA"_s, u"école"_s}, provinces, cities);
    EXPECT_EQ(cities.ItemIndex(), 0) << "only ASCII letters fold";

    // Province 0 is still selected from the step before. Moving to 1 makes a wrong match of "alpha
    // " with "Alpha" visible, as it would bring the index back to 0.
    provinces.SetItemIndex(1);
    RestoreCityList(table, {true, u"alpha "_s, u"Paris"_s}, provinces, cities);
    EXPECT_EQ(provinces.ItemIndex(), 1) << "a blank is part of the whole text";
    EXPECT_EQ(cities.Text(), u"x"_s);
}

TEST(FindItemIgnoringCase, FindsTheFirstWholeTextMatch) {
    const QStringList items = {u"ab"_s, u"AB"_s, u"abc"_s, u""_s};
    // Both "ab" and "AB" match when case is ignored, and the lower index wins.
    EXPECT_EQ(FindItemIgnoringCase(items, u"Ab"_s), 0);
    EXPECT_EQ(FindItemIgnoringCase(items, u"ABC"_s), 2);
    EXPECT_EQ(FindItemIgnoringCase(items, u""_s), 3);
    // Three items begin with "a", but a prefix is not a match, so the result is -1.
    EXPECT_EQ(FindItemIgnoringCase(items, u"a"_s), -1);
    EXPECT_EQ(FindItemIgnoringCase({}, u"a"_s), -1);
}

} // namespace
