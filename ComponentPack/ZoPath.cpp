/*
 * Builds folder names and takes paths apart by plain text work, without checking that the paths
 * exist. The path functions search backwards for the last delimiter or split on the native
 * separator, then put the pieces together again. The special folders go through Folder, which adds
 * the trailing separator that callers rely on when they append a name; Temp alone builds its
 * result itself. Nothing is cached, so each call works out its answer afresh.
 */
#include "ComponentPack/ZoPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <string>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString Separator() {
    return QString(QDir::separator());
}

// '/' always separates; where the native separator is '\', so does the drive colon.
bool IsPathDelimiter(QChar c) {
    return c == QDir::separator() || c == u'/' || (QDir::separator() == u'\\' && c == u':');
}

// Gives the index of the last delimiter, or -1 when there is none. Callers add 1 to the result: -1
// becomes 0, so a path without a delimiter counts as a file name from its first character.
qsizetype LastDelimiter(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsPathDelimiter(path[i]))
            return i;
    return -1;
}

// Looks for the native separator only, so a path that ends in another delimiter still gets one
// added. An empty path becomes a lone separator.
QString WithTrailingSeparator(const QString& path) {
    return path.endsWith(QDir::separator()) ? path : path + Separator();
}

QString Folder(TZoSpecialFolder folder) {
    return WithTrailingSeparator(SpecialFolderPath(folder));
}

[[noreturn]] void OutOfRange(const char* what, int index) {
    throw std::out_of_range(std::string(what) + ": position " + std::to_string(index) +
                            " is out of range");
}

} // namespace

TZoSystemDirectory TZoPath::SystemDirectory() {
    return {};
}

// Qt knows the program's folder only once an application object exists. Before that the Linux link
// to the running executable is followed, and where that link cannot be read the working directory
// stands in.
QString TZoPath::Current() {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else if (const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
             !exe.isEmpty())
        dir = QFileInfo(exe).absolutePath();
    else
        dir = QDir::currentPath();
    // The conversion comes first because WithTrailingSeparator recognises the native separator
    // only.
    return WithTrailingSeparator(QDir::toNativeSeparators(dir));
}

QString TZoPath::Drive(int Lindex) {
    return Drive(Lindex, LogicalDrives());
}

QString TZoPath::Drive(int Lindex, const TZoStringArray& drives) {
    // An empty list answers every position with an empty string, so the range check below is
    // reached only when there are drives.
    if (drives.isEmpty())
        return {};
    if (Lindex == -1) {
        QString all;
        for (const QString& root : drives)
            all += root + kCrLf;
        return all;
    }
    if (Lindex < 0 || Lindex >= drives.size())
        OutOfRange("Drive", Lindex);
    return drives[Lindex];
}

// HeadPath is put in front as it is, with no separator added. With HeadPath "x/", "a/b.txt" has
// its last delimiter at 1, so left(2) gives "a/" and the result is "x/a/".
QString TZoPath::ExtractFilePath(const QString& Filename, const QString& HeadPath) {
    return HeadPath + Filename.left(LastDelimiter(Filename) + 1);
}

QString TZoPath::ChangeFilePath(const QString& Filename, const QString& Path) {
    return WithTrailingSeparator(Path) + Filename.mid(LastDelimiter(Filename) + 1);
}

QString TZoPath::PathSplit(const QString& Path, int Rindex) {
    const QString sep = Separator();
    // One trailing separator is dropped before splitting, so "a/b" and "a/b/" give the same parts.
    const QString rest = Path.endsWith(sep) ? Path.chopped(1) : Path;
    const TZoStringArray parts = SplitToArray(rest, sep);
    if (Rindex == -1) {
        QString all;
        for (const QString& part : parts)
            all += part + sep + kCrLf;
        return all;
    }
    if (Rindex < 1 || Rindex > parts.size())
        OutOfRange("PathSplit", Rindex);
    // Rindex counts from the end: with three parts, 1 picks parts[2] and 3 picks parts[0]. The
    // check above keeps the index within the list.
    return parts[parts.size() - Rindex] + sep;
}

QString TZoSystemDirectory::CommonFiles() const {
    return Folder(TZoSpecialFolder::ProgramFiles);
}
QString TZoSystemDirectory::ProgramFiles() const {
    return Folder(TZoSpecialFolder::ProgramFiles);
}
QString TZoSystemDirectory::Windows() const {
    return Folder(TZoSpecialFolder::Windows);
}
QString TZoSystemDirectory::Temp() const {
    const QString sep = QString(QDir::separator());
    if (qEnvironmentVariableIsSet("TMP"))
        return EnvPath(QStringLiteral("TMP"), sep);
    // QDir::tempPath returns forward slashes and normally no trailing one, hence both the
    // conversion and the added separator.
    return QDir::toNativeSeparators(QDir::tempPath()) + sep;
}
QString TZoSystemDirectory::Desktop() const {
    return Folder(TZoSpecialFolder::Desktop);
}
QString TZoSystemDirectory::System() const {
    return Folder(TZoSpecialFolder::System);
}
QString TZoSystemDirectory::Programs() const {
    return Folder(TZoSpecialFolder::Programs);
}
QString TZoSystemDirectory::Personal() const {
    return Folder(TZoSpecialFolder::Personal);
}
QString TZoSystemDirectory::Favorites() const {
    return Folder(TZoSpecialFolder::Favorites);
}
QString TZoSystemDirectory::Startup() const {
    return Folder(TZoSpecialFolder::Startup);
}
QString TZoSystemDirectory::Recent() const {
    return Folder(TZoSpecialFolder::Recent);
}
QString TZoSystemDirectory::SendTo() const {
    return Folder(TZoSpecialFolder::SendTo);
}
QString TZoSystemDirectory::StartMenu() const {
    return Folder(TZoSpecialFolder::StartMenu);
}
QString TZoSystemDirectory::DesktopDirectory() const {
    return Folder(TZoSpecialFolder::DesktopDirectory);
}
QString TZoSystemDirectory::Nethood() const {
    return Folder(TZoSpecialFolder::Nethood);
}
QString TZoSystemDirectory::Fonts() const {
    return Folder(TZoSpecialFolder::Fonts);
}
QString TZoSystemDirectory::CommonStartmenu() const {
    return Folder(TZoSpecialFolder::CommonStartmenu);
}
QString TZoSystemDirectory::CommonPrograms() const {
    return Folder(TZoSpecialFolder::CommonPrograms);
}
QString TZoSystemDirectory::CommonStartup() const {
    return Folder(TZoSpecialFolder::CommonStartup);
}
QString TZoSystemDirectory::CommonDesktopDirectory() const {
    return Folder(TZoSpecialFolder::CommonDesktopDirectory);
}
QString TZoSystemDirectory::CommonAppData() const {
    return Folder(TZoSpecialFolder::CommonAppData);
}
QString TZoSystemDirectory::AppData() const {
    return Folder(TZoSpecialFolder::AppData);
}
QString TZoSystemDirectory::Printhood() const {
    return Folder(TZoSpecialFolder::Printhood);
}
QString TZoSystemDirectory::CommonFavorites() const {
    return Folder(TZoSpecialFolder::CommonFavorites);
}
QString TZoSystemDirectory::Templates() const {
    return Folder(TZoSpecialFolder::Templates);
}
QString TZoSystemDirectory::InternetCache() const {
    return Folder(TZoSpecialFolder::InternetCache);
}
