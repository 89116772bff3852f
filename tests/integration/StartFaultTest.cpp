// A database file that cannot take a run is refused at Start with a message naming it, and
// the refusal leaves nothing in its folder. quillon-cli runs as "nobody" when the tests run
// as root, for whom no file is read-only.

#include "tests/integration/DemoDirectoryProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Starts quillon-cli as a separate process on a database file prepared for the case, and judges it
// by its exit code, its error text and what is left in the folder. SetUp makes a temporary root
// with a home for the process and a db folder for the file, and decides which user the process
// runs as. A test then puts a file into db, spoils it by its content, its permissions or a lock,
// and calls Search, which waits for the process to end. Folder permissions have to be opened again
// before the next case or the cleanup can change the folder.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Mode 0777. The process may run under another user ID than the test, and then only the bits for
// others count.
constexpr QFileDevice::Permissions kOpen =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kReadOnly =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

class StartFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FRoot.isValid());
        // A temporary directory is created for its owner alone; unless it is opened, another user
        // could not reach home or db below it.
        ASSERT_TRUE(QFile::setPermissions(FRoot.path(), kOpen));
        // FSetpriv stays empty when the tests do not run as root, and Search takes an empty path
        // to mean a direct start.
        if (::geteuid() == 0) {
            FSetpriv = QStandardPaths::findExecutable(U("setpriv"));
            const passwd* nobody = ::getpwnam("nobody");
            if (FSetpriv.isEmpty() || !nobody)
                GTEST_SKIP() << "running as root without setpriv or the user nobody";
            FUid = nobody->pw_uid;
            FGid = nobody->pw_gid;
        }
        ASSERT_TRUE(QDir(FRoot.path()).mkpath(U("home")));
        ASSERT_TRUE(QFile::setPermissions(Home(), kOpen));
        ASSERT_TRUE(QDir(FRoot.path()).mkpath(U("db")));
        ASSERT_TRUE(QFile::setPermissions(Folder(), kOpen));
    }
    // A folder left without write permission would keep QTemporaryDir from deleting the files in
    // it. This runs after a failed assertion too.
    void TearDown() override { QFile::setPermissions(Folder(), kOpen); }

    QString Home() const { return FRoot.filePath(U("home")); }
    QString Folder() const { return FRoot.filePath(U("db")); }
    QString File(const char* name) const { return FRoot.filePath(U("db/") + U(name)); }
    QStringList Listing() const {
        return QDir(Folder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    struct Result {
        int code;
        QString out;
        QString err;
    };
    Result Search(const QString& db, const QString& baseUrl) const {
        const QStringList args{U("search"), U("--province"), U("北京市"), U("--city"),
                               U("东城区"), U("--pages"),    U("2"),      U("--db"),
                               db,          U("--base-url"), baseUrl};
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The XDG variables take precedence over HOME, so they are removed as well; otherwise the
        // process could use the configuration and data of whoever runs the tests.
        env.insert(U("HOME"), Home());
        env.remove(U("XDG_CONFIG_HOME"));
        env.remove(U("XDG_DATA_HOME"));
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(Home());
        if (FSetpriv.isEmpty())
            cli.start(QStringLiteral(QUILLON_CLI), args);
        else
            cli.start(FSetpriv, QStringList{U("--reuid=%1").arg(FUid), U("--regid=%1").arg(FGid),
                                            U("--clear-groups"), QStringLiteral(QUILLON_CLI)} +
                                    args);
        // The -1 also passes a check for a nonzero exit code, so a hang shows up only where a test
        // checks the error text as well.
        if (!cli.waitForFinished(120000))
            return {-1, {}, U("did not finish")};
        // A crashed process has no meaningful exit code, so it is reported as -1 and cannot pass
        // for success.
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    void Write(const QString& file, const QByteArray& bytes) const {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Mode 0666: the process may read and write the file, so a refusal comes from its content
        // and not from its permissions.
        ASSERT_TRUE(QFile::setPermissions(
            file,
            kOpen & ~(QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    }
    // An empty SQLite database.
    void MakeDatabase(const QString& file) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // Opening alone leaves a file of zero bytes; creating a table makes SQLite write a real
        // database header.
        sqlite3_exec(db, "CREATE TABLE t(x);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_TRUE(QFile::setPermissions(file, kOpen));
    }

    QTemporaryDir FRoot;
    QString FSetpriv;
    uid_t FUid = 0;
    gid_t FGid = 0;
};

// Each file a user may pick by mistake: refused before anything is asked for, in words that
// name it, the folder as it was.
TEST_F(StartFault, AFileThatCannotTakeTheRunIsRefusedAndNothingIsLeftBeside) {
    DemoDirectoryProcess server;
    struct Case {
        const char* name;
        const char* file;
        const char* said;
    };
    const Case cases[] = {
        {"a CSV file", "members.csv", "不是数据库文件"},
        {"a read-only database", "Data.db3", "不能写入 (没有写入权限)"},
        {"a database in a read-only folder", "Data.db3", "所在的文件夹不能写入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases share the name Data.db3. Deleting needs write permission on the folder, not on
        // the file, so the read-only database goes too.
        for (const QString& f : Listing())
            QFile::remove(File(f.toUtf8().constData()));
        const QString file = File(c.file);
        // The case's file ending and the words in its name choose the preparation, so rewording a
        // name can silently drop its step.
        if (QByteArray(c.file).endsWith(".csv"))
            Write(file, "Username,Nick,URL,EMail\r\nalice,Alice,http://x/alice,a@x\r\n");
        else
            MakeDatabase(file);
        if (QByteArray(c.name).contains("read-only database")) {
            ASSERT_TRUE(QFile::setPermissions(file, kReadOnly));
        }
        if (QByteArray(c.name).contains("read-only folder")) {
            // Mode 0555: the execute bits keep the file reachable by its path, while the missing
            // write bits prevent new files beside it.
            ASSERT_TRUE(QFile::setPermissions(Folder(), kReadOnly | QFileDevice::ExeOwner |
                                                            QFileDevice::ExeGroup |
                                                            QFileDevice::ExeOther));
        }
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const Result r = Search(file, server.baseUrl());
        QFile::setPermissions(Folder(), kOpen);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(U(c.said))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(U("SQLite3 Error"))) << r.err.toStdString();
        // The listing has to be exactly the one file, so a journal or a progress file left beside
        // it fails here.
        EXPECT_EQ(Listing(), QStringList{U(c.file)});
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

// Another program's lock on the database: let go within the time a write waits (5 s), it
// costs the run nothing; held longer, Start fails in words and leaves no progress file.
TEST_F(StartFault, ALockLetGoInTimeCostsNothingAndOneHeldTooLongIsSaid) {
    DemoDirectoryProcess server;
    for (const int heldMs : {1500, 6500}) {
        SCOPED_TRACE(heldMs);
        for (const QString& f : Listing())
            QFile::remove(File(f.toUtf8().constData()));
        const QString file = File("Data.db3");
        MakeDatabase(file);
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &holder), SQLITE_OK);
        // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until the first
        // statement that needs it.
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        std::thread release([holder, heldMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
            sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
        });
        const Result r = Search(file, server.baseUrl());
        // When the lock is held for 6500 ms the process may give up first, so the thread is waited
        // for before its connection is closed.
        release.join();
        sqlite3_close(holder);
        if (heldMs < 5000) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_TRUE(r.out.contains(U("读取 2 页"))) << r.out.toStdString();
        } else {
            EXPECT_NE(r.code, 0);
            EXPECT_TRUE(r.err.contains(U("另一个程序锁住了它"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
            EXPECT_EQ(Listing(), QStringList{U("Data.db3")});
        }
    }
}

} // namespace
