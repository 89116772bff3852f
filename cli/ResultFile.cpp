#include "cli/ResultFile.h"

#include "cli/CliRefusal.h"
#include "results/SQLiteUnit.h"

#include <QFileInfo>

#include <sqlite3.h>

void OpenResultFile(TResultDatabase& db, const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile())
        throw CliRefusal("数据库文件不存在: " + path);
    try {
        db.OpenForReading(file);
    } catch (const ESQLite3& e) {
        if (e.Code() == SQLITE_NOTADB)
            throw CliRefusal("\"" + path + "\" 不是 SQLite 数据库文件.");
        throw CliRefusal("无法打开数据库 \"" + path + "\": " + e.what());
    }
}
