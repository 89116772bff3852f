#pragma once

#include <ostream>

// Parses the arguments and runs the chosen command; returns the exit code.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
