/*
 * Declares the address-printing command, whose fields carry the option values from Setup to
 * Execute.
 */
#pragma once

#include "cli/CliCommand.h"

// `quillon-cli url`: prints the request address of one result page.
class UrlCommand final : public CliCommand {
public:
    std::string Name() const override { return "url"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    // Empty until Setup fills it from the system settings.
    std::string FBaseUrl;
    std::string FProvince;
    std::string FCity;
    std::string FName;
    // Ages stay text here and are passed on unparsed.
    std::string FAgeFrom = "0";
    std::string FAgeTo = "0";
    std::string FGender = "any";
    int FPage = 1;
};
