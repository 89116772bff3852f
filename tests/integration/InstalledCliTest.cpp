// quillon-cli copied into a folder its user cannot write, as an installed one in /usr/bin
// is: settings and the default database go to the user's own folders. Run as "nobody"
// when the tests run as root, for whom no folder is closed.

#include "tests/integration/DemoDirectoryProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Gives each test its own root with the program in bin and an empty home beside it. SetUp makes
// bin unwritable for whoever will run the program, Run starts it with that home, and TearDown
// opens bin again.
class InstalledCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRoot.isValid());
        // A temporary folder is open to its owner alone. Others need to read and enter it, or
        // nobody could reach the program and its home when the tests run as root.
        QFile::setPermissions(FRoot.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
        ASSERT_TRUE(QDir(FRoot.path()).mkpath(U("bin")) && QDir(FRoot.path()).mkpath(U("home")));
        // The copy must come before bin is closed, since a closed folder takes no new file.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_CLI), Program()));
        // Permission bits do not stop root, so here bin stays as it is, owned by root, and the
        // program runs as a user who may not write to it.
        if (::geteuid() == 0) {
            FSetpriv = QStandardPaths::findExecutable(U("setpriv"));
            const passwd* nobody = ::getpwnam("nobody");
            if (FSetpriv.isEmpty() || !nobody)
                GTEST_SKIP() << "running as root without setpriv or the user nobody";
            // The entry from getpwnam lies in static storage that later calls may overwrite, so
            // the ids are copied out.
            FUid = nobody->pw_uid;
            FGid = nobody->pw_gid;
            // Root made the home folder, so it is handed over; otherwise the program could create
            // neither settings nor database in it.
            ASSERT_EQ(::chown(Home().toLocal8Bit().constData(), FUid, FGid), 0);
        } else {
            // Read and enter only: the program can be started from bin, but nothing can be created
            // there.
            QFile::setPermissions(Bin(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
    }
    void TearDown() override {
        // Without write permission the program could not be deleted from bin, and the temporary
        // folder would be left behind.
        QFile::setPermissions(Bin(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
    }

    QString Bin() const { return FRoot.filePath(U("bin")); }
    QString Program() const { return FRoot.filePath(U("bin/quillon-cli")); }
    QString Home() const { return FRoot.filePath(U("home")); }

    struct Result {
        int code;
        QString out;
        QString err;
    };
    Result Run(const QStringList& args) const {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(U("HOME"), Home());
        // These two variables take precedence over HOME, so inherited values would lead the
        // program out of the test's home.
        env.remove(U("XDG_CONFIG_HOME"));
        env.remove(U("XDG_DATA_HOME"));
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(Home());
        // An empty FSetpriv means the tests do not run as root. Otherwise setpriv changes user and
        // group, drops root's supplementary groups and then becomes the program, so exit code and
        // output are the program's own.
        if (FSetpriv.isEmpty())
            cli.start(Program(), args);
        else
            cli.start(FSetpriv, QStringList{U("--reuid=%1").arg(FUid), U("--regid=%1").arg(FGid),
                                            U("--clear-groups"), Program()} +
                                    args);
        if (!cli.waitForFinished(120000))
            return {-1, {}, U("did not finish")};
        // After a crash exitCode() means nothing, so -1 stands for it, as for a timeout. A normal
        // exit gives 0 to 255 and cannot be mistaken for either.
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    QTemporaryDir FRoot;
    QString FSetpriv; // set when running as root: the commands run as nobody
    uid_t FUid = 0;
    gid_t FGid = 0;
};

TEST_F(InstalledCli, PathsNameTheUsersConfigAndDataFolders) {
    const Result r = Run({U("paths")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Both paths go in with one arg() call, which fills %2 in all three places and does not look
    // for markers inside the inserted paths. The last line of the output tells why the user's
    // folders were chosen.
    EXPECT_EQ(r.out, U("程序文件夹\t%1/\n"
                       "设置文件\t%2/.config/quillon/Config.ini\n"
                       "数据文件夹\t%2/.local/share/quillon/Data/\n"
                       "默认数据库\t%2/.local/share/quillon/Data/Data.db3\n"
                       "位置\t用户文件夹 (程序文件夹不可写)\n")
                         .arg(Bin(), Home()));
}

TEST_F(InstalledCli, SearchStoresItsRowsInTheUsersDataFolder) {
    DemoDirectoryProcess server;
    // No --db is given, so the rows go to the default database.
    const Result r = Run({U("search"), U("--base-url"), server.baseUrl(), U("--pages"), U("2")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Two pages of 49 records each; the one-page run under /opt counts 49.
    EXPECT_TRUE(r.out.contains(U("记录 98 条"))) << r.out.toStdString();
    const QString database = Home() + U("/.local/share/quillon/Data/Data.db3");
    EXPECT_TRUE(QFileInfo(database).isFile()) << database.toStdString();
    EXPECT_GT(QFileInfo(database).size(), 0);
    // Hidden entries are listed too, so even a dot file left beside the program would fail this.
    EXPECT_EQ(QDir(Bin()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{U("quillon-cli")});
}

// Root may write to /opt/…/bin, and yet a program installed there keeps Config.ini and
// Data/ out of it, in root's own folders, as it does for every other user.
TEST(InstalledCliAsRoot, KeepsOutOfItsFolderUnderOpt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can place a program under /opt here";
    QTemporaryDir root(QStringLiteral("/opt/quillon-test-XXXXXX"));
    ASSERT_TRUE(root.isValid()) << "cannot make a folder under /opt";
    const QString bin = root.filePath(U("bin"));
    const QString home = root.filePath(U("home"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(home));
    const QString program = bin + U("/quillon-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_CLI), program));
    // Runs as root itself, without setpriv. The checks inside are EXPECT because the lambda
    // returns the output, and ASSERT works only in functions that return nothing.
    const auto run = [&](const QStringList& args) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(U("HOME"), home);
        env.remove(U("XDG_CONFIG_HOME"));
        env.remove(U("XDG_DATA_HOME"));
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(home);
        cli.start(program, args);
        EXPECT_TRUE(cli.waitForFinished(120000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return QString::fromUtf8(cli.readAllStandardOutput());
    };

    // Here bin is writable, so the place alone decides: the last line names /usr or /opt as the
    // reason, not a closed folder.
    EXPECT_EQ(run({U("paths")}), U("程序文件夹\t%1/\n"
                                   "设置文件\t%2/.config/quillon/Config.ini\n"
                                   "数据文件夹\t%2/.local/share/quillon/Data/\n"
                                   "默认数据库\t%2/.local/share/quillon/Data/Data.db3\n"
                                   "位置\t用户文件夹 (程序已安装在 /usr 或 /opt 下)\n")
                                     .arg(bin, home));
    DemoDirectoryProcess server;
    EXPECT_TRUE(run({U("search"), U("--base-url"), server.baseUrl(), U("--pages"), U("1")})
                    .contains(U("记录 49 条")));
    EXPECT_GT(QFileInfo(home + U("/.local/share/quillon/Data/Data.db3")).size(), 0);
    // Checked after the search, when a database or settings file written beside the program would
    // show.
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{U("quillon-cli")});
}

} // namespace
