/*
 * Follows user records from a name to a saved file: MakeUserRecord derives the blog and mail
 * addresses, ExportText turns a list into GBK lines of the chosen form, and SaveUserList puts
 * those bytes into a file. The exact bytes are pinned in the ExportText test alone; the saving
 * tests compare with what ExportText returns. The last two tests run the save in a child process,
 * once where only the file itself is writable and once where the write breaks off halfway.
 */
#include "results/TextExport.h"
#include "search/UserRecord.h"
#include "tests/QtPrinters.h"

#include "LockedFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

const QString Base = U("http://blog.example/");
const QString Domain = U("mail.example");

TEST(MakeUserRecord, DerivesBlogAndMailAddresses) {
    const struct {
        const char* username;
        const char* url;
        const char* mail;
    } cases[] = {
        {"abc", "http://blog.example/abc", "abc@mail.example"},
        {"a@b", "http://blog.example/a@b", "a@b.com"},
        {"bob@mail", "http://blog.example/bob@mail", "bob@mail.com"},
        {"amy@qq.com", "http://blog.example/amy@qq.com", "amy@qq.com"},
        {"a@b.com.cn", "http://blog.example/a@b.com.cn", "a@b.com.cn"},
        {"x.y@z", "http://blog.example/x.y@z", "x.y@z.com"}, // a dot before the "@" is no domain
        {"a@b.c@d", "http://blog.example/a@b.c@d", "a@b.c@d.com"}, // the last "@" counts
        {"a@b@c.cn", "http://blog.example/a@b@c.cn", "a@b@c.cn"},
        {"a@", "http://blog.example/a@", "a@.com"},
        {"a@b.", "http://blog.example/a@b.", "a@b."},
        {"", "http://blog.example/", "@mail.example"},
    };
    for (const auto& c : cases) {
        const TUserRecord r = MakeUserRecord(U(c.username), U("nick"), Base, Domain);
        EXPECT_EQ(r, (TUserRecord{U(c.username), U("nick"), U(c.url), U(c.mail)})) << c.username;
    }
}

// One record for each awkward case: a Chinese nick with signs in it, a name with "@" and a Thai
// letter that GBK lacks, and a record with nothing in it.
QList<TUserRecord> Rows() {
    return {MakeUserRecord(U("abc"), U("张三 & 'x'"), Base, Domain),
            MakeUserRecord(U("d@e"), U("\xE0\xB8\x81 thai"), Base, Domain),
            MakeUserRecord(U(""), U(""), Base, Domain)};
}

TEST(ExportText, WritesEachFormInGbkWithCrLf) {
    EXPECT_EQ(
        ExportText(TExportForm::BlogAddress, Rows()),
        QByteArray(
            "http://blog.example/abc\r\nhttp://blog.example/d@e\r\nhttp://blog.example/\r\n"));
    EXPECT_EQ(ExportText(TExportForm::EMail, Rows()),
              QByteArray("abc@mail.example\r\nd@e.com\r\n@mail.example\r\n"));
    // Two blanks separate the fields, and the empty record still prints every label. The Thai
    // letter becomes "?". When editing these strings, note that a hex escape swallows every hex
    // digit behind it, so text starting with 0-9 or a-f needs a new literal.
    EXPECT_EQ(
        ExportText(TExportForm::All, Rows()),
        QByteArray(
            "\xD3\xC3\xBB\xA7\xC3\xFB: abc  \xEA\xC7\xB3\xC6: \xD5\xC5\xC8\xFD & 'x'  "
            "\xB2\xA9\xBF\xCD: http://blog.example/abc  \xD3\xCA\xCF\xE4: abc@mail.example\r\n"
            "\xD3\xC3\xBB\xA7\xC3\xFB: d@e  \xEA\xC7\xB3\xC6: ? thai  "
            "\xB2\xA9\xBF\xCD: http://blog.example/d@e  \xD3\xCA\xCF\xE4: d@e.com\r\n"
            "\xD3\xC3\xBB\xA7\xC3\xFB:   \xEA\xC7\xB3\xC6:   "
            "\xB2\xA9\xBF\xCD: http://blog.example/  \xD3\xCA\xCF\xE4: @mail.example\r\n"));
    // No records give no bytes at all, not even a line end.
    EXPECT_EQ(ExportText(TExportForm::All, {}), QByteArray());
}

TEST(SaveUserList, ReplacesTheFileAndSkipsAMissingFolder) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.txt"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These 56 bytes are more than the 42 of the new export, so a save that only overwrote the
    // beginning would leave a visible rest.
    old.write("a much longer old content that must disappear entirely\r\n");
    old.close();

    ASSERT_TRUE(SaveUserList(file, TExportForm::EMail, Rows()));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), ExportText(TExportForm::EMail, Rows()));

    const QString missing = dir.filePath(QStringLiteral("nope/out.txt"));
    // A missing folder is reported by the return value and is not created.
    EXPECT_FALSE(SaveUserList(missing, TExportForm::EMail, Rows()));
    EXPECT_FALSE(QFile::exists(missing));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    // A target that exists but cannot be written as a file, here a folder, throws instead of
    // returning false, so callers have two kinds of failure to handle.
    EXPECT_THROW(SaveUserList(dir.filePath(QStringLiteral("taken")), TExportForm::EMail, Rows()),
                 std::runtime_error);
}

// A folder the user may not create files in, with the chosen file made writable.
TEST(SaveUserList, WritesInPlaceWhenOnlyTheFileIsWritable) {
    const TLockedFolder folder(QStringLiteral("out.txt"),
                               "a much longer old content that must disappear entirely\r\n");
    // If the child could create files here, the save might take another way than writing in place,
    // so the lock is proved first.
    const TChildOutcome probe = folder.Probe();
    if (probe == TChildOutcome::CannotDropPrivileges)
        GTEST_SKIP() << "cannot run a child without root's privileges";
    ASSERT_EQ(probe, TChildOutcome::Succeeded) << "the folder is not locked for the child";

    const QString path = folder.FilePath();
    // The save's own result becomes the child's outcome, so a return of false fails the test as
    // well.
    EXPECT_EQ(RunInChild([&] { return SaveUserList(path, TExportForm::EMail, Rows()); }, true),
              TChildOutcome::Succeeded);
    EXPECT_EQ(folder.Content(), ExportText(TExportForm::EMail, Rows()));
}

// Where a file can be made beside the target, a write that breaks off leaves the old file
// as it was.
TEST(SaveUserList, AWriteThatBreaksOffLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.txt"));
    const QByteArray old = "the old export\r\n";
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(old);
    existing.close();

    QList<TUserRecord> many;
    for (int i = 0; i < 2000; ++i)
        many << MakeUserRecord(QString::number(i), U("nick"), Base, Domain);
    // Makes sure the export is far larger than the 4096 bytes the child may write, so the write is
    // bound to break off.
    ASSERT_GT(ExportText(TExportForm::All, many).size(), 64 * 1024);

    // The child may not write files larger than 4 KiB.
    const TChildOutcome outcome = RunInChild(
        [&] {
            // By default this signal ends the process when the limit is hit. Ignored, it lets the
            // write fail with an ordinary error that SaveUserList can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // Sets the soft and the hard limit. It holds for the whole process, which is why this
            // runs in a child and not in the test program.
            const rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return false;
            // Only the exception counts as success. If SaveUserList returns at all, with either
            // result, the code below reports false.
            try {
                SaveUserList(file, TExportForm::All, many);
            } catch (const std::runtime_error&) {
                return true;
            }
            return false;
        },
        false);
    EXPECT_EQ(outcome, TChildOutcome::Succeeded) << "the write did not fail";
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), old);
    // Whatever was written beside the target before the failure must not stay behind in the
    // listing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.txt")});
}

} // namespace
