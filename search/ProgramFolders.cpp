/*
 * Chooses where settings and data live by testing the program's folder: one outside /usr and /opt
 * that accepts a new file serves for both, and otherwise both move to per-user folders, made on
 * the way. The path check comes before the write probe, so no probe file is made in an installed
 * folder, even for root.
 */
#include "search/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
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
    // The file is deleted when the probe goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quillon-XXXXXX")));
    return probe.open();
}

QString UserFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location) + QStringLiteral("/quillon");
    QDir().mkpath(folder);
    return WithSeparator(folder);
}

} // namespace

bool IsInstalledFolder(const QString& folder) {
    const QFileInfo info(folder);
    // Links are resolved first, so a link elsewhere that leads into /opt counts as installed. A
    // missing folder has no canonical path, hence the fallback.
    const QString path =
        info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // The added slash keeps a folder such as /optional from matching /opt.
    for (const QString& root : {QStringLiteral("/usr"), QStringLiteral("/opt")})
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    return false;
}

TProgramFolders ProgramFolders(const QString& programFolder) {
    TProgramFolders folders;
    folders.Program = WithSeparator(programFolder);
    folders.Installed = IsInstalledFolder(programFolder);
    if (!folders.Installed && TakesNewFiles(programFolder)) {
        folders.Settings = folders.Program;
        folders.Data = folders.Program;
        return folders;
    }
    folders.Settings = UserFolder(QStandardPaths::GenericConfigLocation);
    folders.Data = UserFolder(QStandardPaths::GenericDataLocation);
    folders.PerUser = true;
    return folders;
}
