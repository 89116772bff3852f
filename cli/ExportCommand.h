#pragma once

#include "cli/CliCommand.h"

// `quillon-cli export`: the rows of one or every city table of a result database, as one
// of the save menu's text forms, CSV or an Excel workbook. Rows stream from the database
// to the file.
class ExportCommand final : public CliCommand {
public:
    std::string Name() const override { return "export"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    std::string FDb;
    std::string FTable;
    bool FAllTables = false;
    std::string FFormat;
    std::string FOut;
};
