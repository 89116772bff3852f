#pragma once

#include "cli/CliCommand.h"

#include <QtGlobal>

// `quillon-cli worker`: works on the jobs of shared sweeps (of one with --sweep) until
// stopped, or with --exit-when-done until every job is done or failed.
class WorkerCommand final : public CliCommand {
public:
    explicit WorkerCommand(bool liveProgress) : FLiveProgress(liveProgress) {}
    std::string Name() const override { return "worker"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    bool FLiveProgress;
    std::string FQueue;
    qint64 FSweep = 0;
    bool FSleep = false;
    bool FExitWhenDone = false;
    bool FNoRetry = false;
    int FTimeout = 30;
    int FParallel = 1;
    double FMaxRate = 0;
    int FLeaseSeconds = 120;
};
