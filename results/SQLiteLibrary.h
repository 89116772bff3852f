#pragma once

// SQLite may be shut down only once every connection of the process is closed. Each
// connection holds the library from its open to its close; the last one out shuts it down.
void AcquireSQLiteLibrary(); // sqlite3_initialize; throws ESQLite3
void ReleaseSQLiteLibrary(); // sqlite3_shutdown when no connection is left
