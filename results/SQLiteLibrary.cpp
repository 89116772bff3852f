#include "results/SQLiteLibrary.h"

#include "results/SQLiteUnit.h"

#include <sqlite3.h>

#include <mutex>

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

int Users = 0;

} // namespace

void AcquireSQLiteLibrary() {
    std::lock_guard guard(Lock());
    const int rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        throw ESQLite3(rc, QString());
    ++Users;
}

void ReleaseSQLiteLibrary() {
    std::lock_guard guard(Lock());
    if (Users > 0 && --Users == 0)
        sqlite3_shutdown();
}
