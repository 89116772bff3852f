#pragma once

#include "cli/CliCommand.h"

#include <QtGlobal>

// `quillon-cli status`: where the shared sweeps of a queue stand, per city.
class StatusCommand final : public CliCommand {
public:
    std::string Name() const override { return "status"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    std::string FQueue;
    qint64 FSweep = 0;
};
