/*
 * Reads one result page over HTTP and prints it as tab-separated lines for a person or a script.
 * An exception from the request or the reading ends in one error line and exit code 1; a page that
 * was read gives 0, even with no members in it.
 */
#include "cli/PageCommand.h"

#include "search/HttpCli.h"
#include "search/ResultPageReader.h"

std::string PageCommand::Description() const {
    return "Fetch one result page and print its members (token, nickname) or the error.";
}

void PageCommand::Setup(CLI::App& command) {
    command.add_option("url", FUrl, "Request address, as `quillon-cli url` prints it")->required();
    command.add_option("--timeout", FTimeout, "Seconds without traffic before the request fails")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
}

int PageCommand::Execute(std::ostream& out, std::ostream& err) {
    try {
        THttpCli http{std::chrono::seconds(FTimeout)};
        const QStringList entries = ReadResultPage(http, QString::fromStdString(FUrl));
        int members = 0;
        for (const QString& entry : entries) {
            // An entry that cannot be split is shown as it came and left out of the member count:
            // 20 entries with 3 such ones end in "20 entries, 17 members".
            if (const auto pair = SplitMemberEntry(entry)) {
                out << pair->Token.trimmed().toStdString() << '\t' << pair->Nick.toStdString()
                    << '\n';
                ++members;
            } else {
                out << "(entry without a member: \"" << entry.toStdString() << "\")\n";
            }
        }
        out << entries.size() << " entries, " << members << " members\n";
        return 0;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return 1;
    }
}
