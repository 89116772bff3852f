#pragma once

#include <string>

class TResultDatabase;

// Opens an existing result database to read; throws CliRefusal when the file is missing
// or is not a database.
void OpenResultFile(TResultDatabase& db, const std::string& path);
