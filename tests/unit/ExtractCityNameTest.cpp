#include "refdata/ExtractCityName.h"
#include "refdata/ProvinceList.h"
#include "tests/QtPrinters.h"
#include "tests/unit/StoredCityTable.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class StoredCityTable : public ::testing::Test {
protected:
    void SetUp() override { Table.SetCityList(ReadStoredCityTable()); }
    TExtractCityName Table;
};

TEST(StoredCityTableFile, Holds36CrLfLinesOfGbk) {
    const QByteArray bytes = ReadStoredCityTableBytes();
    EXPECT_EQ(bytes.size(), 4323);
    EXPECT_EQ(bytes.count("\r\n"), 36);
    EXPECT_EQ(bytes.count('\r'), 36);
    EXPECT_EQ(bytes.count('\n'), 36);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    EXPECT_FALSE(ReadStoredCityTable().contains(QChar(0xFFFD)));
}

TEST(ProvinceList, Has35ItemsWithTheBlankOfItem7) {
    const QStringList& provinces = ProvinceList();
    ASSERT_EQ(provinces.size(), 35);
    EXPECT_EQ(provinces.first(), u"北京市"_s);
    EXPECT_EQ(provinces[6], u"吉林省"_s);
    EXPECT_EQ(provinces[7], u"黑龙江省 "_s);
    EXPECT_EQ(provinces[21], u"重庆市"_s);
    EXPECT_EQ(provinces[33], u"澳门特别行政区"_s);
    EXPECT_EQ(provinces.last(), u"海外"_s);
    for (qsizetype i = 0; i < provinces.size(); ++i)
        if (i != 7) {
            EXPECT_EQ(provinces[i], provinces[i].trimmed()) << "item " << i;
        }
}

TEST_F(StoredCityTable, EveryProvinceHasItsCityCount) {
    constexpr std::array<int, 35> counts = {18, 18, 11, 11, 12, 13, 10, 13, 19, 13, 11, 17,
                                            9,  11, 17, 18, 17, 14, 21, 14, 21, 40, 21, 9,
                                            16, 7,  10, 14, 8,  5,  18, 24, 18, 1,  31};
    int total = 0;
    for (int row = 0; row < 35; ++row) {
        const QStringList cities = Table.GetCityName(static_cast<uint8_t>(row));
        EXPECT_EQ(cities.size(), counts[static_cast<size_t>(row)]) << "row " << row;
        for (const QString& city : cities)
            EXPECT_FALSE(city.isEmpty()) << "row " << row;
        total += static_cast<int>(cities.size());
    }
    EXPECT_EQ(total, 530);
}

TEST_F(StoredCityTable, GivesRowsInStoredOrder) {
    const QStringList beijing = Table.GetCityName(0);
    ASSERT_EQ(beijing.size(), 18);
    EXPECT_EQ(beijing.first(), u"东城区"_s);
    EXPECT_EQ(beijing[7], u"海淀区"_s);
    EXPECT_EQ(beijing.last(), u"延庆县"_s);

    const QStringList chongqing = Table.GetCityName(21);
    ASSERT_EQ(chongqing.size(), 40);
    EXPECT_EQ(chongqing.first(), u"万州区"_s);
    EXPECT_EQ(chongqing.last(), u"南川市"_s);

    EXPECT_EQ(Table.GetCityName(6).first(), u"葫芦岛市"_s);

    const QStringList taiwan = Table.GetCityName(31);
    ASSERT_EQ(taiwan.size(), 24);
    EXPECT_EQ(taiwan[0], u"台北市"_s);
    EXPECT_EQ(taiwan[7], u"台北市"_s);
    EXPECT_EQ(taiwan.last(), u"花莲县"_s);

    EXPECT_EQ(Table.GetCityName(32)[5], u"深水?肚?"_s);
    EXPECT_EQ(Table.GetCityName(33), QStringList{u"澳门特别行政区"_s});
    EXPECT_EQ(Table.GetCityName(34).last(), u"埃及"_s);
}

TEST_F(StoredCityTable, LastRowAndIndexesPastItGiveNoCity) {
    EXPECT_EQ(Table.GetCityName(35), QStringList{QString()});
    EXPECT_TRUE(Table.GetCityName(36).isEmpty());
    EXPECT_TRUE(Table.GetCityName(200).isEmpty());
    EXPECT_TRUE(Table.GetCityName(255).isEmpty());
}

TEST(ExtractCityName, TrimsOnlyTheLastEntryOfARow) {
    TExtractCityName table;
    table.SetCityList(u" a | b |\r\nx| y \t\r\nz|\r\n"_s);
    EXPECT_EQ(table.GetCityName(0), QStringList({u" a "_s, u" b "_s, u""_s}));
    EXPECT_EQ(table.GetCityName(1), QStringList({u"x"_s, u"y"_s}));
    EXPECT_EQ(table.GetCityName(2), QStringList({u"z"_s, u""_s}));
}

TEST(ExtractCityName, RowsAreEmptyUntilFilled) {
    const TExtractCityName table;
    for (int row = 0; row < TExtractCityName::RowCount; ++row)
        EXPECT_EQ(table.GetCityName(static_cast<uint8_t>(row)), QStringList{QString()});
}

QString Lines(int count, const QString& prefix, const QString& lineEnd) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += prefix + QString::number(i) + lineEnd;
    return text;
}

struct LineCase {
    const char* name;
    QString text;
    std::array<const char16_t*, 4> firstRows; // expected rows 0 to 3
    QString row35;
};

TEST(ExtractCityName, SplitsLinesAtCrLfCrAndLf) {
    const QString old = u"old"_s;
    const std::vector<LineCase> cases = {
        {"mixed breaks", u"a\r\nb\rc\nd"_s, {u"a", u"b", u"c", u"d"}, old},
        {"closing break opens no line", u"a\r\n"_s, {u"a", u"old", u"old", u"old"}, old},
        {"LF CR is two breaks", u"a\n\rb"_s, {u"a", u"", u"b", u"old"}, old},
        {"empty lines", u"\r\n\r\n"_s, {u"", u"", u"old", u"old"}, old},
        {"no line", u""_s, {u"old", u"old", u"old", u"old"}, old},
        {"36 lines", Lines(36, u"r"_s, u"\r\n"_s), {u"r0", u"r1", u"r2", u"r3"}, u"r35"_s},
        {"36 lines, last unended",
         Lines(35, u"r"_s, u"\n"_s) + u"r35"_s,
         {u"r0", u"r1", u"r2", u"r3"},
         u"r35"_s},
        {"37 lines", Lines(37, u"r"_s, u"\r\n"_s), {u"old", u"old", u"old", u"old"}, old},
        {"37th line empty",
         Lines(36, u"r"_s, u"\r"_s) + u"\r"_s,
         {u"old", u"old", u"old", u"old"},
         old},
    };
    for (const LineCase& c : cases) {
        TExtractCityName table;
        table.CityList.fill(old);
        table.SetCityList(c.text);
        for (size_t row = 0; row < 4; ++row)
            EXPECT_EQ(table.CityList[row], QString::fromUtf16(c.firstRows[row]))
                << c.name << ", row " << row;
        EXPECT_EQ(table.CityList[35], c.row35) << c.name;
    }
}

TEST_F(StoredCityTable, ShorterTextLeavesLaterRowsAsTheyWere) {
    Table.SetCityList(u"甲|乙\r\n丙"_s);
    EXPECT_EQ(Table.GetCityName(0), QStringList({u"甲"_s, u"乙"_s}));
    EXPECT_EQ(Table.GetCityName(1), QStringList{u"丙"_s});
    EXPECT_EQ(Table.GetCityName(2).first(), u"石家庄市"_s);
}

} // namespace
