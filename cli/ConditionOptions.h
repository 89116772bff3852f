#pragma once

#include "search/SearchConditions.h"

#include <CLI/CLI.hpp>

#include <QStringList>

#include <string>

struct TExtractCityName;

// The search conditions as options, shared by `search` and `plan`: the blog service, the
// province and city (or a name), ages, gender and pages per city.
class ConditionOptions {
public:
    void Setup(CLI::App& command);
    // Refuses what the window cannot express, with the window's messages (an unknown
    // province or city lists the valid names); fills Cities and CityIndex. Throws
    // CliRefusal.
    void Check(const TExtractCityName& cityTable);
    // The conditions as the window would show them, the city being Cities[CityIndex].
    TSearchConditions Conditions() const;
    bool NameSearch() const { return FNameOption->count() > 0; }

    std::string BaseUrl;
    std::string MailDomain;
    std::string Province;
    std::string City;
    bool AllCities = false;
    std::string Name;
    std::string AgeFrom = "0";
    std::string AgeTo = "0";
    std::string Gender = "any";
    int Pages = 5;

    QStringList Cities; // of the province
    int CityIndex = -1;

private:
    CLI::Option* FNameOption = nullptr;
};
