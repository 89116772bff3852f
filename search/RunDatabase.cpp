#include "search/RunDatabase.h"

#include "results/PgUri.h"
#include "results/ResultFileFaults.h"
#include "results/ResultStore.h"
#include "results/SQLiteUnit.h"
#include "search/SQLiteSweepLedger.h"

#include <QDir>
#include <QFileInfo>

QString DatabaseFile(const QString& path, const QString& programFolder) {
    if (path.isEmpty())
        return programFolder + QStringLiteral("Data/Data.db3");
    if (IsDatabaseUri(path))
        return path;
    const QFileInfo file(path);
    if (file.isFile())
        return path;
    // A name picked in the options dialog is often a new one: it is created where it was
    // picked, never swapped for the default behind the user's back.
    if (file.exists())
        throw EResultStore(QStringLiteral("数据库文件 \"%1\" 不是一个文件, 请在选项中重新选择.")
                               .arg(QDir::toNativeSeparators(path))
                               .toStdString());
    if (!file.absoluteDir().exists())
        throw EResultStore(
            QStringLiteral("数据库文件 \"%1\" 所在的文件夹不存在, 请在选项中重新选择.")
                .arg(QDir::toNativeSeparators(path))
                .toStdString());
    return path;
}

QStringList FilesNotThere(const QString& resultDatabase) {
    QStringList missing;
    const QString ledgerFile = TSQLiteSweepLedger::FileBeside(resultDatabase);
    for (const QString& file :
         {resultDatabase, ledgerFile, TSQLiteSweepLedger::LockFileOf(ledgerFile)})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (!QFileInfo::exists(file + QLatin1String(suffix)))
                missing << file + QLatin1String(suffix);
    return missing;
}

QString DatabaseName(const QString& file) {
    return IsDatabaseUri(file) ? MaskedUri(file) : QDir::toNativeSeparators(file);
}

void OpenRunDatabase(IResultStore& db, const QString& file, IJournalModeMemo* memo) {
    auto* sqliteFile = dynamic_cast<TResultDatabase*>(&db);
    if (sqliteFile)
        sqliteFile->SetJournalModeMemo(memo);
    try {
        db.Open(file);
    } catch (const ESQLite3& e) {
        if (!sqliteFile)
            throw;
        throw EResultStore(
            ResultFileOpenFault(QFileInfo(file).absoluteFilePath(), e).toStdString());
    }
}

std::exception_ptr CloseRunDatabase(IResultStore& db) {
    std::exception_ptr fault;
    try {
        db.Close();
    } catch (const EResultStore&) {
        fault = std::current_exception();
    }
    if (auto* file = dynamic_cast<TResultDatabase*>(&db))
        file->SetJournalModeMemo(nullptr);
    return fault;
}
