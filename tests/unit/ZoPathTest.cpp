/*
 * Checks path helpers that work on text, such as splitting a path or moving a file name to another
 * folder, and those that ask the system for folders and drives. The text cases are tables written
 * with '/' and converted to the platform's separator before each call. Folder results end in a
 * separator, so callers can append a name directly. The system tests change environment variables
 * for the whole process and put them back at the end.
 */
#include "ComponentPack/ZoPath.h"
#include "tests/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Test paths are written with '/', and run with the platform's separator.
QString P(const char* utf8) {
    return QDir::toNativeSeparators(U(utf8));
}

// Current is asked before and after this test builds a QCoreApplication, and must give the same
// folder both times.
TEST(Path, CurrentIsTheFolderOfThisProgram) {
    const QString current = TZoPath::Current();
    EXPECT_TRUE(current.endsWith(QDir::separator())) << current.toStdString();
    EXPECT_TRUE(QFileInfo(current + U("quillon_unit_tests")).isFile() ||
                QFileInfo(current + U("quillon_unit_tests.exe")).isFile())
        << current.toStdString();

    int argc = 1;
    // QCoreApplication takes argc by reference and keeps using argv, so both are local variables
    // declared before it and outlive it.
    char name[] = "quillon_unit_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(TZoPath::Current(), current);
}

// Index -1 lists the roots, each ended by a line break, and 0 upwards picks one. Other indexes
// throw.
TEST(Path, DriveListsRootsOrPicksOne) {
    const TZoStringArray drives = {U("C:\\"), U("D:\\")};
    EXPECT_EQ(TZoPath::Drive(-1, drives), U("C:\\\r\nD:\\\r\n"));
    EXPECT_EQ(TZoPath::Drive(0, drives), U("C:\\"));
    EXPECT_EQ(TZoPath::Drive(1, drives), U("D:\\"));
    EXPECT_THROW(TZoPath::Drive(2, drives), std::out_of_range);
    EXPECT_THROW(TZoPath::Drive(-2, drives), std::out_of_range);
    EXPECT_EQ(TZoPath::Drive(-1, {}), U(""));
    // With no roots at all, index 0 gives empty text, although it lies outside the list.
    EXPECT_EQ(TZoPath::Drive(0, {}), U(""));
#ifndef Q_OS_WIN
    // Without a list the roots come from the system, which has the single root "/" here, so index
    // 1 is already out of range.
    EXPECT_EQ(TZoPath::Drive(-1), U("/\r\n"));
    EXPECT_EQ(TZoPath::Drive(0), U("/"));
    EXPECT_THROW(TZoPath::Drive(1), std::out_of_range);
#endif
}

// What other stands for depends on the test: text put in front of the folder part in one, the new
// folder in the next.
struct TwoPathCase {
    const char* filename;
    const char* other;
    const char* expected;
};

// The second argument is put in front as it is, with no separator added: "/a/b/" with "x" gives
// "x/a/b/". A name without a folder gives the second argument alone.
TEST(Path, ExtractFilePathKeepsTheFolderPart) {
    const TwoPathCase cases[] = {
        {"/a/b/c.txt", "", "/a/b/"},
        {"c.txt", "head/", "head/"},
        {"/a/b/", "x", "x/a/b/"},
        {"", "", ""},
        {"a/数据.db3", "/prog/", "/prog/a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TZoPath::ExtractFilePath(P(c.filename), P(c.other)), P(c.expected)) << c.filename;
}

// A separator is added if the folder lacks one and is not doubled if it has one. A path ending in
// a separator has no file name, so just the folder comes back, and an empty folder turns into the
// root.
TEST(Path, ChangeFilePathPutsTheFileNameIntoAnotherFolder) {
    const TwoPathCase cases[] = {
        {"/a/b/c.txt", "/x", "/x/c.txt"},
        {"c.txt", "/x/", "/x/c.txt"},
        {"/a/b/", "/x", "/x/"},
        {"/a/b/c.txt", "", "/c.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TZoPath::ChangeFilePath(P(c.filename), P(c.other)), P(c.expected))
            << c.filename << " -> " << c.other;
}

// Index 1 is the last part, and -1 asks for a list of the parts from first to last, one per line.
struct SplitCase {
    const char* path;
    int index;
    const char* expected;
};

// One trailing separator is dropped, the rest is split, and each part gets its separator back.
// "/usr/share/" gives "", "usr" and "share", so part 3 is "/". "a//" becomes "a/", whose last part
// is empty and also gives "/".
TEST(Path, PathSplitCountsPartsFromTheEnd) {
    const SplitCase cases[] = {
        {"C:/Program Files/App/", 1, "App/"},
        {"C:/Program Files/App/", 2, "Program Files/"},
        {"C:/Program Files/App/", 3, "C:/"},
        {"C:/Program Files/App", 1, "App/"},
        {"C:/", 1, "C:/"},
        {"/usr/share/", 3, "/"},
        {"/", 1, "/"},
        {"a//", 1, "/"}, // only one trailing separator is dropped
        {"a/b/", -1, "a/\r\nb/\r\n"},
        {"", -1, "/\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TZoPath::PathSplit(P(c.path), c.index), P(c.expected))
            << c.path << " " << c.index;
}

// The path has three parts, so 4 is the first position too far. Of the negative numbers tried in
// these tests, -1 alone is accepted.
TEST(Path, PathSplitRejectsPositionsOutsideThePath) {
    for (int index : {0, -2, 4, 100})
        EXPECT_THROW(TZoPath::PathSplit(P("C:/Program Files/App/"), index), std::out_of_range)
            << index;
}

// There is no trailing separator, so the 256th part from the end is the first one, "0".
TEST(Path, PathSplitHandlesA256PartPath) {
    QStringList parts;
    for (int i = 0; i < 256; ++i)
        parts << QString::number(i);
    const QString path = parts.join(QDir::separator());
    const QString sep = QString(QDir::separator());
    EXPECT_EQ(TZoPath::PathSplit(path, 256), U("0") + sep);
    EXPECT_EQ(TZoPath::PathSplit(path, 1), U("255") + sep);
    EXPECT_EQ(TZoPath::PathSplit(path, -1).count(U("\r\n")), 256);
}

#ifndef Q_OS_WIN
TEST(SystemDirectory, FoldersEndInOneSeparator) {
    QTemporaryDir home;
    // Checked before the environment is touched, so leaving the test here changes nothing.
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // qgetenv can't clearly tell an unset variable from an empty one, so this is remembered
    // separately to decide between restoring and unsetting at the end.
    const bool dataWasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + U("/data")).toUtf8());

    const TZoSystemDirectory dirs = TZoPath::SystemDirectory();
    EXPECT_EQ(dirs.Desktop(), home.path() + U("/Desktop/"));
    EXPECT_EQ(dirs.Favorites(), home.path() + U("/data/Favorites/"));
    EXPECT_EQ(dirs.CommonFavorites(), dirs.Favorites());
    EXPECT_EQ(dirs.Fonts(), U("/usr/share/fonts/"));
    EXPECT_EQ(dirs.Windows(), U("/usr/"));

    qputenv("HOME", savedHome);
    if (dataWasSet)
        qputenv("XDG_DATA_HOME", savedData);
    else
        qunsetenv("XDG_DATA_HOME");
}

TEST(SystemDirectory, TempFollowsTmpOrThePlatform) {
    const bool tmpWasSet = qEnvironmentVariableIsSet("TMP");
    const QByteArray savedTmp = qgetenv("TMP");
    // Built before TMP changes, so the checks below hold only if Temp reads the variable on each
    // call.
    const TZoSystemDirectory dirs;
    qputenv("TMP", "/var/tmp/q");
    EXPECT_EQ(dirs.Temp(), U("/var/tmp/q/"));
    qunsetenv("TMP");
    EXPECT_EQ(dirs.Temp(), QDir::tempPath() + U("/"));
    // If TMP was not set at the start, the unset above has already restored that state.
    if (tmpWasSet)
        qputenv("TMP", savedTmp);
}
#endif

} // namespace
