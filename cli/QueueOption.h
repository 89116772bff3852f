#pragma once

#include <CLI/CLI.hpp>

#include <QString>

#include <string>

// The --queue option of the shared-sweep commands: the PostgreSQL database (a libpq URI)
// that holds the sweep ledger and the city tables.
void AddQueueOption(CLI::App& command, std::string& uri);
// The URI; throws CliRefusal when it is not a postgresql:// URI.
QString QueueUri(const std::string& uri);
