#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

// One sub-command of quillon-cli: declares its options, then runs with the streams it is
// given so tests can run it in-process.
class CliCommand {
public:
    virtual ~CliCommand() = default;
    virtual std::string Name() const = 0;
    virtual std::string Description() const = 0;
    virtual void Setup(CLI::App& command) = 0;
    // The process exit code.
    virtual int Execute(std::ostream& out, std::ostream& err) = 0;
};
