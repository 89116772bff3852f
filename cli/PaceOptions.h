#pragma once

#include <CLI/CLI.hpp>

// --parallel and --max-rate of the commands that read pages: how many may be in flight at
// once and how many requests a second at most (0: no cap).
void AddPaceOptions(CLI::App& command, int& parallel, double& maxRate);
// --max-rate alone, with its help text.
void AddMaxRateOption(CLI::App& command, double& maxRate, const std::string& help);
