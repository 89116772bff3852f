#pragma once

#include "cli/CliCommand.h"
#include "cli/ConditionOptions.h"

// `quillon-cli plan`: stores a shared sweep (conditions, base address, mail domain,
// cities, pages) and one job per city and page in the queue database; prints its id.
class PlanCommand final : public CliCommand {
public:
    std::string Name() const override { return "plan"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    std::string FQueue;
    ConditionOptions FConditions;
    bool FSkipKnown = false;
    double FMaxRate = 0;
};
