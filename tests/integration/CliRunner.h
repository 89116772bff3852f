#pragma once

// Runs quillon-cli's commands in-process, with their streams captured.

#include "cli/CliMain.h"

#include <sstream>
#include <string>
#include <vector>

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

inline CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "quillon-cli");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}
