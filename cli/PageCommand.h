#pragma once

#include "cli/CliCommand.h"

// `quillon-cli page URL`: fetches one result page and prints its members, or the error.
class PageCommand final : public CliCommand {
public:
    std::string Name() const override { return "page"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    std::string FUrl;
    int FTimeout = 30;
};
