#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The city table: one row of "|"-separated city names per province position, and a
// last row that belongs to no province.
struct TExtractCityName {
    static constexpr int RowCount = 36;

    std::array<QString, RowCount> CityList;

    // Fills the rows from the stored table text, one line per row. Text of no line or
    // of more lines than rows changes nothing; rows past the last line keep their text.
    void SetCityList(const QString& cityText);

    // The cities of one row in stored order, duplicates and empty entries included.
    // No selection arrives as 255 and, like any index past the rows, gives no city.
    QStringList GetCityName(uint8_t index) const;
};
