/*
 * Adds the pacing options to a command, binding them to the caller's variables, which must outlive
 * the parsing and whose values at this moment are shown as the defaults.
 */
#include "cli/PaceOptions.h"

#include "search/PaceController.h"

void AddPaceOptions(CLI::App& command, int& parallel, double& maxRate) {
    command
        .add_option("--parallel", parallel,
                    "Pages in flight at once, 1 to 16: the number adapts to the server's "
                    "busy answers; --sleep keeps one page at a time")
        ->check(CLI::Range(1, TPaceController::MaxLimit))
        ->capture_default_str();
    AddMaxRateOption(command, maxRate,
                     "At most this many requests a second to each site, 1/3600 to 1000 (0: no "
                     "cap)");
}

void AddMaxRateOption(CLI::App& command, double& maxRate, const std::string& help) {
    command.add_option("--max-rate", maxRate, help)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // ParseMaxRate is called for its check alone and its result is dropped. CLI11
                // takes an empty string as valid and other text as the error to show, so the
                // exception's message becomes the refusal of the option.
                try {
                    ParseMaxRate(QString::fromStdString(text));
                    return {};
                } catch (const std::invalid_argument& e) {
                    return e.what();
                }
            },
            "RATE"))
        ->capture_default_str();
}
