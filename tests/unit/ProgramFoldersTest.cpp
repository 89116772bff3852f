/*
 * Checks where settings and data go for a given program folder: beside the program if files can be
 * made there, otherwise, and for programs under /usr or /opt, in folders of the user. The fixture
 * points XDG_CONFIG_HOME and XDG_DATA_HOME into a temporary folder before each test and puts them
 * back afterwards, so the per-user paths expected here all start from FHome.
 */
#include "search/ProgramFolders.h"

#include "tests/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the user's config and data folders into a temporary folder for one test.
class ProgramFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        // Read before the first qputenv, because these are the values TearDown puts back.
        FSavedConfig = qgetenv("XDG_CONFIG_HOME");
        FSavedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", FHome.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", FHome.filePath(QStringLiteral("share")).toUtf8());
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", FSavedConfig);
        Restore("XDG_DATA_HOME", FSavedData);
    }
    // qgetenv gives a null array for a variable that was not set, so null means unset it again;
    // testing for empty instead would also drop a variable that was set to an empty string.
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir FHome;
    QByteArray FSavedConfig;
    QByteArray FSavedData;
};

TEST_F(ProgramFoldersTest, AFolderThatTakesFilesKeepsEverythingBesideTheProgram) {
    QTemporaryDir program;
    const TProgramFolders folders = ProgramFolders(program.path());
    const QString expected = program.path() + QLatin1Char('/');
    EXPECT_EQ(folders.Program, expected);
    EXPECT_EQ(folders.Settings, expected);
    EXPECT_EQ(folders.Data, expected);
    EXPECT_FALSE(folders.PerUser);
    // Without QDir::Hidden, a leftover whose name starts with a dot would not be listed.
    EXPECT_EQ(
        QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList())
        << "the probe file must not stay behind";
    EXPECT_FALSE(QFileInfo::exists(FHome.filePath(QStringLiteral("config/quillon"))));
}

// A folder no file can be made in stands for /usr/bin, whoever runs the tests.
TEST_F(ProgramFoldersTest, AFolderThatTakesNoFilesSendsSettingsAndDataToTheUsersFolders) {
    // The parent folders are missing too, so making a file fails even for root, whom permission
    // bits would not stop.
    const QString program = FHome.filePath(QStringLiteral("no/such/folder"));
    const TProgramFolders folders = ProgramFolders(program);
    EXPECT_EQ(folders.Program, program + QLatin1Char('/'));
    EXPECT_EQ(folders.Settings, FHome.filePath(QStringLiteral("config/quillon/")));
    EXPECT_EQ(folders.Data, FHome.filePath(QStringLiteral("share/quillon/")));
    EXPECT_TRUE(folders.PerUser);
    // FHome is new for each test, so these folders exist now only because the call made them.
    EXPECT_TRUE(QFileInfo(folders.Settings).isDir());
    EXPECT_TRUE(QFileInfo(folders.Data).isDir());
    EXPECT_FALSE(QFileInfo::exists(program));
}

// Installed programs keep out of their folder even when it would take files (root's
// /usr/bin); folders that only look like /usr or /opt are probed as any other.
TEST_F(ProgramFoldersTest, ProgramsUnderUsrOrOptUseTheUsersFoldersWhoeverRunsThem) {
    // The last two entries come down to /usr/bin once ".." and doubled slashes are resolved, and
    // "/usr" and "/opt" count as installed themselves, not just the folders below them.
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/usr", "/opt", "/opt/quillon/bin",
                               "/usr/lib/../bin", "//usr//bin/"}) {
        const TProgramFolders folders = ProgramFolders(QString::fromUtf8(folder));
        EXPECT_TRUE(folders.PerUser) << folder;
        EXPECT_TRUE(folders.Installed) << folder;
        EXPECT_EQ(folders.Settings, FHome.filePath(QStringLiteral("config/quillon/"))) << folder;
        EXPECT_EQ(folders.Data, FHome.filePath(QStringLiteral("share/quillon/"))) << folder;
    }
    // Run as root, a probe in /usr/bin would succeed, so this looks for probe files left there.
    EXPECT_TRUE(QDir(QStringLiteral("/usr/bin"))
                    .entryList({QStringLiteral(".quillon-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST_F(ProgramFoldersTest, AFolderNamedLikeUsrOrOptIsProbedAsAnyOther) {
    for (const char* pattern : {"/usr-quillon-XXXXXX", "/optional-quillon-XXXXXX"}) {
        // The names start with "/usr" or "/opt" but are not below those folders, so a bare prefix
        // comparison would wrongly take them for installed.
        QTemporaryDir lookalike(QString::fromUtf8(pattern));
        // Making a folder at the root usually needs root's rights; without them the test is
        // skipped, not failed.
        if (!lookalike.isValid())
            GTEST_SKIP() << "cannot make a folder at the root: " << pattern;
        const TProgramFolders folders = ProgramFolders(lookalike.path());
        EXPECT_FALSE(folders.Installed) << pattern;
        EXPECT_FALSE(folders.PerUser) << pattern;
        EXPECT_EQ(folders.Data, lookalike.path() + QLatin1Char('/')) << pattern;
    }
}

} // namespace
