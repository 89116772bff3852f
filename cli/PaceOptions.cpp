#include "cli/PaceOptions.h"

#include "search/PaceController.h"

void AddPaceOptions(CLI::App& command, int& parallel, double& maxRate) {
    command
        .add_option("--parallel", parallel,
                    "Pages in flight at once, 1 to 16: the number adapts to the server's "
                    "busy answers; --sleep keeps one page at a time")
        ->check(CLI::Range(1, TPaceController::MaxLimit))
        ->capture_default_str();
    command.add_option("--max-rate", maxRate, "At most this many requests a second (0: no cap)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
}
