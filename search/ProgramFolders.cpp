#include "search/ProgramFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString WithSeparator(const QString& folder) {
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

// Asking the file system for permissions misses read-only mounts and Windows' access
// lists; making a file answers for certain.
bool TakesNewFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quillon-XXXXXX")));
    return probe.open();
}

QString UserFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location) + QStringLiteral("/quillon");
    QDir().mkpath(folder);
    return WithSeparator(folder);
}

} // namespace

TProgramFolders ProgramFolders(const QString& programFolder) {
    TProgramFolders folders;
    folders.Program = WithSeparator(programFolder);
    if (TakesNewFiles(programFolder)) {
        folders.Settings = folders.Program;
        folders.Data = folders.Program;
        return folders;
    }
    folders.Settings = UserFolder(QStandardPaths::GenericConfigLocation);
    folders.Data = UserFolder(QStandardPaths::GenericDataLocation);
    folders.PerUser = true;
    return folders;
}
