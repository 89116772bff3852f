#pragma once

#include <ostream>

class IShutDown;

// Parses the arguments and runs the chosen command; returns the exit code. shutDown:
// what `search --shutdown` calls (none: the system's power-off).
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           IShutDown* shutDown = nullptr);
