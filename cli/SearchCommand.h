#pragma once

#include "cli/CliCommand.h"
#include "cli/ConditionOptions.h"

#include <optional>

class IShutDown;

// `quillon-cli search`: a whole search run, with the main window's conditions and
// switches as options, into the database and the export files.
class SearchCommand final : public CliCommand {
public:
    // shutDown: none for the system's power-off.
    SearchCommand(bool liveProgress, IShutDown* shutDown)
        : FLiveProgress(liveProgress), FShutDownAction(shutDown) {}
    std::string Name() const override { return "search"; }
    std::string Description() const override;
    void Setup(CLI::App& command) override;
    int Execute(std::ostream& out, std::ostream& err) override;

private:
    bool FLiveProgress;
    IShutDown* FShutDownAction;
    ConditionOptions FConditions;
    bool FSleep = false;
    std::string FDb;
    bool FNoDb = false;
    bool FDbOnly = false;
    bool FShutDown = false;
    int FTimeout = 30;
    int FParallel = 1;
    double FMaxRate = 0;
    bool FNoRetry = false;
    bool FResume = false;
    bool FSkipKnown = false;
    std::string FExportBlog;
    std::string FExportMail;
    std::string FExportRows;
};
