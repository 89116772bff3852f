#pragma once

#include "cli/CliCommand.h"

// `quillon-cli paths`: where the window keeps "Config.ini" and where the default database
// goes, and why there.
class PathsCommand final : public CliCommand {
public:
    std::string Name() const override { return "paths"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;
};
