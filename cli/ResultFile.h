#pragma once

#include <memory>
#include <string>

class IResultStore;

// Opens an existing result store to read: an SQLite file, or a PostgreSQL database when
// the target is a postgresql:// URI. Throws CliRefusal when the file is missing or is not
// a database, or the server cannot be reached (the URI named without its password).
std::unique_ptr<IResultStore> OpenResultStore(const std::string& target);
