/*
 * Builds the command-line parser, lets each command declare its options on its own sub-command,
 * then parses and executes the one that was chosen. The command objects live in one vector while a
 * second pairs them with their parser entries, so the match after parsing needs no lookup by name.
 * Parser output is buffered and scrubbed before it reaches the caller's streams.
 */
#include "cli/CliMain.h"

#include "cli/ArgumentSecrets.h"
#include "cli/ExportCommand.h"
#include "cli/PageCommand.h"
#include "cli/PathsCommand.h"
#include "cli/PlanCommand.h"
#include "cli/SearchCommand.h"
#include "cli/StatusCommand.h"
#include "cli/TablesCommand.h"
#include "cli/UrlCommand.h"
#include "cli/WorkerCommand.h"

#include <iostream>
#include <memory>
#include <sstream>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDOUT_FILENO 1
#else
#include <unistd.h>
#endif
#include <vector>

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           IShutDown* shutDown) {
    CLI::App app{"Quillon: reads a blog service's member directory page by page.", "quillon-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "quillon-cli " QUILLON_VERSION);

    std::vector<std::unique_ptr<CliCommand>> commands;
    commands.push_back(std::make_unique<UrlCommand>());
    commands.push_back(std::make_unique<PageCommand>());
    // Comparing the stream's address matters as much as isatty: a test that passes a string stream
    // gets no terminal behaviour even when the process itself runs in a terminal.
    const bool terminal = &out == &std::cout && isatty(STDOUT_FILENO);
    commands.push_back(std::make_unique<SearchCommand>(terminal, shutDown));
    commands.push_back(std::make_unique<TablesCommand>());
    commands.push_back(std::make_unique<ExportCommand>());
    commands.push_back(std::make_unique<PathsCommand>());
    commands.push_back(std::make_unique<PlanCommand>());
    commands.push_back(std::make_unique<WorkerCommand>(terminal));
    commands.push_back(std::make_unique<StatusCommand>());

    // Holds plain pointers: app owns the sub-commands and commands owns the objects, and both
    // outlive this list.
    std::vector<std::pair<CLI::App*, CliCommand*>> parsed;
    for (auto& command : commands) {
        CLI::App* sub = app.add_subcommand(command->Name(), command->Description());
        command->Setup(*sub);
        parsed.emplace_back(sub, command.get());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is a success; every misused option is status 2, whatever CLI11 numbers it.
        // What the parser echoes of the arguments never shows a password in them.
        std::ostringstream said, complained;
        // Given string buffers instead of out and err, because text already written to the real
        // streams could no longer be masked.
        const int status = app.exit(e, said, complained);
        const TArgumentSecrets secrets(argc, argv);
        out << secrets.Scrubbed(QString::fromStdString(said.str())).toStdString();
        err << secrets.Scrubbed(QString::fromStdString(complained.str())).toStdString();
        return status == 0 ? 0 : 2;
    }
    // require_subcommand(1) makes parsing fail unless exactly one command is named, so the first
    // match is the only one.
    for (auto& [sub, command] : parsed)
        if (sub->parsed())
            return command->Execute(out, err);
    return 2;
}
