#include "cli/CliMain.h"

#include <iostream>

#ifndef _WIN32
#include <csignal>
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    // A pipe whose reader goes away fails the write with a message, not the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return RunCli(argc, argv, std::cout, std::cerr);
}
