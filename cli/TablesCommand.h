#pragma once

#include "cli/CliCommand.h"

// `quillon-cli tables --db FILE`: the result database's city tables and their row counts.
class TablesCommand final : public CliCommand {
public:
    std::string Name() const override { return "tables"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    std::string FDb;
};
