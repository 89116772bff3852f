/*
 * Turns the command's options into search conditions and prints the page address that GetSearchUrl
 * builds from them. Setup binds each option to a field, parsing fills the fields, and Execute
 * copies them into the conditions.
 */
#include "cli/UrlCommand.h"

#include "search/SearchConditions.h"
#include "search/SystemSettings.h"

#include <limits>

std::string UrlCommand::Description() const {
    return "Print the request address of one result page for the given conditions.";
}

void UrlCommand::Setup(CLI::App& command) {
    // Must precede the binding below: capture_default_str records the field's value at that moment
    // as the default shown in the help.
    FBaseUrl = TSystemSettings().BaseUrl.toStdString();
    command.add_option("--base-url", FBaseUrl, "Base address of the blog service, ending in /")
        ->capture_default_str();
    command.add_option("--province", FProvince, "Province (area search)");
    command.add_option("--city", FCity, "City (area search)");
    command.add_option("--name", FName, "Name text: makes it a name search");
    command.add_option("--age-from", FAgeFrom, "Lowest age")->capture_default_str();
    command.add_option("--age-to", FAgeTo, "Highest age, 0 for no age limit")
        ->capture_default_str();
    command.add_option("--gender", FGender, "any, female or male")
        ->check(CLI::IsMember({"any", "female", "male"}))
        ->capture_default_str();
    command.add_option("--page", FPage, "Page index, from 1")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->capture_default_str();
}

int UrlCommand::Execute(std::ostream& out, std::ostream&) {
    TSearchConditions c;
    // Any name text selects mode 1, even beside a province or city, which are still copied;
    // without a name the mode is 0.
    c.SearchMode = FName.empty() ? 0 : 1;
    c.Province = QString::fromStdString(FProvince);
    c.City = QString::fromStdString(FCity);
    c.Name = QString::fromStdString(FName);
    c.AgeFrom = QString::fromStdString(FAgeFrom);
    c.AgeTo = QString::fromStdString(FAgeTo);
    // The option check admits three words only, so the last branch means "any".
    c.Gender = FGender == "male"     ? TGender::Man
               : FGender == "female" ? TGender::Woman
                                     : TGender::Any;
    out << GetSearchUrl(QString::fromStdString(FBaseUrl), c, FPage).toStdString() << '\n';
    return 0;
}
