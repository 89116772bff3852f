#pragma once

#include <stdexcept>

// Input a command will not work with: its message goes to the error stream, exit status 2.
class CliRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
