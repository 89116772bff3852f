#include "cli/CliMain.h"

#include "cli/PageCommand.h"
#include "cli/UrlCommand.h"

#include <memory>
#include <vector>

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Quillon: reads a blog service's member directory page by page.", "quillon-cli"};
    app.require_subcommand(1);

    std::vector<std::unique_ptr<CliCommand>> commands;
    commands.push_back(std::make_unique<UrlCommand>());
    commands.push_back(std::make_unique<PageCommand>());

    std::vector<std::pair<CLI::App*, CliCommand*>> parsed;
    for (auto& command : commands) {
        CLI::App* sub = app.add_subcommand(command->Name(), command->Description());
        command->Setup(*sub);
        parsed.emplace_back(sub, command.get());
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, out, err);
    }
    for (auto& [sub, command] : parsed)
        if (sub->parsed())
            return command->Execute(out, err);
    return 2;
}
