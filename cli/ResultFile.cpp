/*
 * Opens a result store for reading, choosing the kind by the form of the target, and turns the
 * errors of both kinds into CliRefusal, so that callers handle one exception type.
 */
#include "cli/ResultFile.h"

#include "cli/CliRefusal.h"
#include "results/PgResultStore.h"
#include "results/SQLiteUnit.h"

#include <QFileInfo>

#include <sqlite3.h>

std::unique_ptr<IResultStore> OpenResultStore(const std::string& target) {
    const QString name = QString::fromStdString(target);
    if (IsDatabaseUri(name)) {
        auto store = std::make_unique<TPgResultStore>();
        try {
            store->OpenForReading(name);
        } catch (const EResultStore& e) {
            throw CliRefusal(e.what());
        }
        return store;
    }
    // Checked before opening, so a missing file gets its own message; a folder is refused here
    // too.
    if (!QFileInfo(name).isFile())
        throw CliRefusal("数据库文件不存在: " + target);
    auto db = std::make_unique<TResultDatabase>();
    try {
        db->OpenForReading(name);
    } catch (const ESQLite3& e) {
        // SQLite reports this code for a file whose content is not a database; other codes keep
        // SQLite's own message.
        if (e.Code() == SQLITE_NOTADB)
            throw CliRefusal("\"" + target + "\" 不是 SQLite 数据库文件.");
        throw CliRefusal("无法打开数据库 \"" + target + "\": " + e.what());
    }
    return db;
}
