/*
 * Declares the search options, checks them against the province and city tables, and turns them
 * into a TSearchConditions. The calls have an order: Setup fills the defaults and FNameOption,
 * Check then resolves the city list and index, and Conditions reads both results. Check reports
 * the first bad value by throwing, so later options go unexamined until that one is corrected.
 */
#include "cli/ConditionOptions.h"

#include "cli/CliRefusal.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProvinceList.h"
#include "search/SystemSettings.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The two limits accept different values: "1" is fine as the lowest age but refused as the
// highest, where 0 means no limit and real limits start at 2. Text that is not a whole number
// fails through ok.
int ParseAge(const std::string& text, bool ageTo) {
    bool ok = false;
    const int age = Q(text).toInt(&ok);
    if (!ok || age < 0 || age > 99 || (ageTo && age == 1))
        throw CliRefusal(
            "年龄 \"" + text + "\" 不在列表中: " +
            (ageTo ? "--age-to 可选 0 (不限) 或 2 到 99." : "--age-from 可选 0 到 99."));
    return age;
}

} // namespace

void ConditionOptions::Setup(CLI::App& command) {
    // The defaults must be in place before the options are added, since capture_default_str
    // records the value the variable holds at that moment.
    const TSystemSettings defaults;
    BaseUrl = defaults.BaseUrl.toStdString();
    MailDomain = defaults.MailDomain.toStdString();
    Province = ProvinceList().first().toStdString();
    command.add_option("--base-url", BaseUrl, "Base address of the blog service, ending in /")
        ->capture_default_str();
    command.add_option("--mail-domain", MailDomain, "Mail domain of account names without @")
        ->capture_default_str();
    command.add_option("--province", Province, "Province, exactly as the province list has it")
        ->capture_default_str();
    command.add_option("--city", City, "City of the province (default: its first city)");
    command.add_flag("--all-cities", AllCities, "Every city of the province from --city on");
    // Kept because NameSearch() asks whether the option was given, not what Name contains. The
    // pointer is null until Setup has run, so NameSearch() and Conditions() must not be called
    // earlier.
    FNameOption = command.add_option("--name", Name, "Name text: makes it a name search");
    command.add_option("--age-from", AgeFrom, "Lowest age, 0 to 99")->capture_default_str();
    command.add_option("--age-to", AgeTo, "Highest age, 0 (no limit) or 2 to 99")
        ->capture_default_str();
    command.add_option("--gender", Gender, "any, female or male")
        ->check(CLI::IsMember({"any", "female", "male"}))
        ->capture_default_str();
    command.add_option("--pages", Pages, "Pages per city, 0 to 100")->capture_default_str();
}

void ConditionOptions::Check(const TExtractCityName& cityTable) {
    const QStringList& provinces = ProvinceList();
    const int province = static_cast<int>(provinces.indexOf(Q(Province)));
    if (province < 0)
        throw CliRefusal("未知的省份 \"" + Province +
                         "\". 可选: " + provinces.join(QStringLiteral(", ")).toStdString());
    // The cast relies on the check above: an index of -1 would wrap to 255.
    Cities = cityTable.GetCityName(static_cast<uint8_t>(province));
    // Without --city the first city is taken, index 0; a name not in the list gives -1 and is
    // refused below.
    CityIndex = City.empty() ? 0 : static_cast<int>(Cities.indexOf(Q(City)));
    if (CityIndex < 0)
        throw CliRefusal("\"" + Province + "\" 没有城市 \"" + City +
                         "\". 可选: " + Cities.join(QStringLiteral(", ")).toStdString());
    if (Pages < 0 || Pages > 100)
        throw CliRefusal("搜索页数 " + std::to_string(Pages) + " 不在 0 到 100 之间.");
    // Called only for the exception; the parsed numbers are dropped because Conditions() passes
    // the ages on as text.
    ParseAge(AgeFrom, false);
    ParseAge(AgeTo, true);
}

TSearchConditions ConditionOptions::Conditions() const {
    TSearchConditions c;
    c.SearchMode = NameSearch() ? 1 : 0;
    c.Province = Q(Province);
    // The upper bound matters for a province with an empty city list: CityIndex is then 0 by
    // default, yet there is no element 0.
    c.City = CityIndex >= 0 && CityIndex < Cities.size() ? Cities[CityIndex] : QString();
    c.Name = Q(Name);
    c.AgeFrom = Q(AgeFrom);
    c.AgeTo = Q(AgeTo);
    c.Gender = Gender == "male" ? TGender::Man : Gender == "female" ? TGender::Woman : TGender::Any;
    c.PageCount = Pages;
    return c;
}
