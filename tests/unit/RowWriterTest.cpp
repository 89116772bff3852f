/*
 * Checks the user list exports by the files they leave behind, for CSV, workbook and plain text. A
 * writer from MakeRowWriter takes a table start, the rows and then Finish; the target is
 * afterwards read back and compared with the rows, or with its old bytes if the export failed or
 * was abandoned. The tests vary the target: an ordinary file, a link, a file in a locked folder, a
 * FIFO, a device, a folder. Size limits and dropped privileges would stick to the whole process,
 * so those exports run in a child and the parent inspects the result.
 */
#include "results/RowWriter.h"
#include "results/CsvExport.h"
#include "results/TextExport.h"
#include "results/XlsxExport.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"

#include "LockedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// A file that cannot be opened gives a marker text, so a comparison does not mistake it for an
// empty file.
QByteArray ReadBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The ASSERT macros return from this helper only; the calling test records the failure and runs
// on.
void WriteBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Everything in the folder, hidden files included.
QStringList FolderEntries(const QString& folder) {
    // Hidden catches leftovers whose names start with a dot, and System lists FIFOs and device
    // nodes on Unix. Sorting by name gives the expected lists a fixed order.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The nickname holds a comma, which CSV must quote, and an equals sign that is not the first
// character, so it does not count as the start of a formula.
QList<TUserRecord> Rows() {
    QList<TUserRecord> rows;
    for (int i = 0; i < 500; ++i)
        rows << TUserRecord{QStringLiteral("user%1").arg(i), U("昵称,=x"),
                            QStringLiteral("http://blog.test/user%1").arg(i),
                            QStringLiteral("user%1@mail.test").arg(i)};
    return rows;
}

// The titles follow the order in which Rows() fills a record: user, nickname, blog address, mail
// address.
const QStringList Header = {U("用户名"), U("昵称"), U("博客地址"), U("邮箱")};

// The rows as a reader sees them: no value starts like a formula, so none is guarded.
QList<QStringList> ExpectedTable(const QList<TUserRecord>& rows) {
    QList<QStringList> table = {Header};
    for (const TUserRecord& row : rows)
        table << row.Values();
    return table;
}

// The file as its form's reader sees it, or a note of what is wrong with it.
testing::AssertionResult HoldsRows(TExportForm form, const QString& file,
                                   const QList<TUserRecord>& rows) {
    switch (form) {
    case TExportForm::Csv: {
        const QJsonObject read = ReadExport(QStringLiteral("csv"), file);
        // The byte order mark is required along with the rows: spreadsheet programs such as Excel
        // use it to recognise UTF-8, and without it the Chinese text may show garbled.
        if (!read[QStringLiteral("bom")].toBool() ||
            ExportRows(read[QStringLiteral("rows")]) != ExpectedTable(rows))
            return testing::AssertionFailure()
                   << "CSV read as " << QJsonDocument(read).toJson().left(400).toStdString();
        return testing::AssertionSuccess();
    }
    case TExportForm::Workbook: {
        const QJsonObject read = ReadExport(QStringLiteral("xlsx"), file);
        const QJsonArray sheets = read[QStringLiteral("sheets")].toArray();
        // Exactly one sheet with this name is accepted, so an extra empty sheet fails the check as
        // well.
        if (sheets.size() != 1 || sheets[0][QStringLiteral("name")].toString() != U("用户列表") ||
            ExportRows(sheets[0][QStringLiteral("rows")]) != ExpectedTable(rows))
            return testing::AssertionFailure()
                   << "workbook read as " << QJsonDocument(read).toJson().left(400).toStdString();
        return testing::AssertionSuccess();
    }
    // Text has no reader of its own: the file must match, byte for byte, what ExportText builds
    // for the same form and rows.
    default:
        if (ReadBytes(file) != ExportText(form, rows))
            return testing::AssertionFailure() << "text differs";
        return testing::AssertionSuccess();
    }
}

// Each MakeRowWriter test loops over this table, so a form added here goes through all of them.
// HoldsRows must know how to read it, and the extension must suit its reader.
const struct {
    TExportForm form;
    const char* fileName;
} Forms[] = {
    {TExportForm::Csv, "out.csv"},
    {TExportForm::Workbook, "out.xlsx"},
    {TExportForm::EMail, "out.txt"},
};

// Finish is left to the caller, so a test can look at the target before it or drop the writer
// without it.
void WriteAll(IRowWriter& writer, const QList<TUserRecord>& rows) {
    writer.BeginTable(QString());
    for (const TUserRecord& row : rows)
        writer.WriteRow(row);
}

// Each form runs twice on the same target: first abandoned, then finished. The folder is listed
// only once the writer is gone or finished, because an export under way may keep a file of its own
// beside the target.
TEST(MakeRowWriter, TheTargetChangesOnlyAtFinishAndNothingElseIsLeft) {
    const QByteArray old = "the old export, which an unfinished one must leave alone\r\n";
    for (const auto& c : Forms) {
        const QString name = U(c.fileName);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        WriteBytes(target, old);
        {
            // The block ends the writer's life without Finish, which is how an export is
            // abandoned.
            const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
            WriteAll(*writer, Rows());
        }
        // Compared inside EXPECT_TRUE, so that a mismatch reports a size and does not dump a whole
        // export into the log.
        EXPECT_TRUE(ReadBytes(target) == old)
            << c.fileName << ": " << ReadBytes(target).size() << " bytes";
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{name}) << c.fileName;

        const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
        WriteAll(*writer, Rows());
        // All 500 rows have been handed over by now, yet the target must still hold its old bytes.
        EXPECT_TRUE(ReadBytes(target) == old)
            << c.fileName << ": " << ReadBytes(target).size() << " bytes";
        writer->Finish();
        EXPECT_TRUE(HoldsRows(c.form, target, Rows())) << c.fileName;
        // The writer is still alive here, so the clean folder is the work of Finish and not of the
        // destructor.
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{name}) << c.fileName;
    }
}

TEST(MakeRowWriter, AFolderThatDoesNotExistCannotBeWritten) {
    for (const auto& c : Forms) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("nope/") + U(c.fileName));
        // Creating the writer, writing rows and finishing all sit in the try block: the test
        // accepts the error from any of the three, as long as one comes.
        try {
            const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
            WriteAll(*writer, Rows());
            writer->Finish();
            ADD_FAILURE() << c.fileName << " was written";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            // Only the start of the message is fixed; the reason after the colon is left open.
            EXPECT_TRUE(message.startsWith(U("无法写入文件 \"") + target + U("\": "))) << e.what();
        }
        // The missing folder must not be created on the way to the error.
        EXPECT_EQ(FolderEntries(dir.path()), QStringList()) << c.fileName;
    }
}

// SaveUserList is held against the writers used directly, so the two ways of exporting cannot
// drift apart. HoldsRows then checks the content itself, since two equal files could both be
// wrong.
TEST(SaveUserList, WritesCsvAndWorkbooksAsTheirWritersDo) {
    QTemporaryDir dir;
    const QList<TUserRecord> rows = Rows().mid(0, 3);
    const QString saved = dir.filePath(QStringLiteral("saved.csv"));
    const QString written = dir.filePath(QStringLiteral("written.csv"));
    ASSERT_TRUE(SaveUserList(saved, TExportForm::Csv, rows));
    TCsvRowWriter csv(written, false);
    WriteAll(csv, rows);
    csv.Finish();
    EXPECT_TRUE(ReadBytes(saved) == ReadBytes(written));
    EXPECT_TRUE(HoldsRows(TExportForm::Csv, saved, rows));

    const QString savedBook = dir.filePath(QStringLiteral("saved.xlsx"));
    const QString writtenBook = dir.filePath(QStringLiteral("written.xlsx"));
    ASSERT_TRUE(SaveUserList(savedBook, TExportForm::Workbook, rows));
    TXlsxRowWriter book(writtenBook);
    WriteAll(book, rows);
    book.Finish();
    // A workbook carries the time it was made, so the two compare as read.
    const QJsonObject savedRead = ReadExport(QStringLiteral("xlsx"), savedBook);
    // Two reads that both failed could compare equal, so an error is ruled out first.
    EXPECT_FALSE(savedRead.contains(QStringLiteral("error")));
    EXPECT_EQ(savedRead, ReadExport(QStringLiteral("xlsx"), writtenBook));
    EXPECT_TRUE(HoldsRows(TExportForm::Workbook, savedBook, rows));

    for (const TExportForm form : {TExportForm::Csv, TExportForm::Workbook}) {
        const QString missing = dir.filePath(QStringLiteral("nope/out"));
        // Unlike the writers, which throw, SaveUserList reports a target it cannot write by
        // returning false.
        EXPECT_FALSE(SaveUserList(missing, form, rows));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nope"))));
    }
}

// Rows that compress very well: their workbook is small, the sheet it is made from large.
QList<TUserRecord> ManyRows() {
    // The mail addresses alone come to 11 * 4000 = 44000 bytes, well over the 4096 byte limit that
    // the test of failed writes in place sets.
    QList<TUserRecord> rows;
    for (int i = 0; i < 4000; ++i)
        rows << TUserRecord{QStringLiteral("user"), U("昵称"), QStringLiteral("http://blog.test/u"),
                            QStringLiteral("u@mail.test")};
    return rows;
}

// If a step throws, the writer is destroyed before the caller's handler runs, so whatever its
// destructor cleans up is done by then.
void Export(TExportForm form, const QString& target, const QList<TUserRecord>& rows) {
    const std::unique_ptr<IRowWriter> writer = MakeRowWriter(form, target);
    WriteAll(*writer, rows);
    writer->Finish();
}

// A file size limit the finished file would keep to but the data it is made from would
// not (libxlsxwriter's temporary files) fails the export, and the old file stays as it
// was.
TEST(MakeRowWriter, AnExportThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    const QByteArray old = "the old export\r\n";
    for (const auto& c : Forms) {
        QTemporaryDir dir;
        const QString name = U(c.fileName);
        const QString target = dir.filePath(name);
        // What the export makes without a limit, to set the limit by.
        const QString unlimited = dir.filePath(QStringLiteral("unlimited"));
        // A trial run under another name measures the finished size. It is removed again before
        // the target is written, or the folder listing at the end would find it.
        Export(c.form, unlimited, ManyRows());
        const qint64 size = QFileInfo(unlimited).size();
        ASSERT_TRUE(QFile::remove(unlimited));
        // CSV and text get half their size, so the output itself hits the limit: 200000 bytes
        // would give 100000. A workbook gets 4096 bytes more than it needs, so 20000 would give
        // 24096, and only the larger data behind it can fail.
        const rlim_t limit = c.form == TExportForm::Workbook ? size + 4096 : size / 2;
        // Takes about 100 bytes a row as the size of the uncompressed data, 400000 in all. A limit
        // at or above that might stop nothing, and the test would prove nothing.
        ASSERT_GT(ManyRows().size() * 100, static_cast<qsizetype>(limit)) << c.fileName;
        WriteBytes(target, old);

        // The limit holds for a whole process and a lowered hard limit cannot be raised again
        // without privileges, so it is set in a child.
        const TChildOutcome outcome = RunInChild(
            [&] {
                // By default this signal kills the process that writes past the limit. Ignored, it
                // lets the write fail with an error code, which the export can turn into an
                // exception.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit fileSize{limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                    return false;
                try {
                    Export(c.form, target, ManyRows());
                } catch (const std::runtime_error& e) {
                    return QString::fromUtf8(e.what()).startsWith(U("无法写入文件 \"") + target);
                }
                // Getting here means the export succeeded in spite of the limit, which counts as a
                // failure of the child.
                return false;
            },
            false);
        EXPECT_EQ(outcome, TChildOutcome::Succeeded) << c.fileName << ": the export did not fail";
        EXPECT_TRUE(ReadBytes(target) == old) << c.fileName;
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{name}) << c.fileName;
    }
}

// The folder may take no new file but the chosen file is writable: it is written in place.
TEST(MakeRowWriter, WritesInPlaceWhenOnlyTheFileIsWritable) {
    for (const auto& c : Forms) {
        const TLockedFolder folder(U(c.fileName),
                                   "a much longer old content that must disappear entirely\r\n");
        // The probe makes sure the lock really holds for the child. Otherwise the export could
        // replace the file in the ordinary way and the test would pass without writing in place.
        const TChildOutcome probe = folder.Probe();
        // Root is not stopped by folder permissions, so the test needs a child without root's
        // privileges. The skip returns from the whole test, not just from this form.
        if (probe == TChildOutcome::CannotDropPrivileges)
            GTEST_SKIP() << "cannot run a child without root's privileges";
        ASSERT_EQ(probe, TChildOutcome::Succeeded) << "the folder is not locked for the child";

        const QString path = folder.FilePath();
        EXPECT_EQ(RunInChild(
                      [&] {
                          Export(c.form, path, Rows());
                          return true;
                      },
                      true),
                  TChildOutcome::Succeeded)
            << c.fileName;
        EXPECT_TRUE(HoldsRows(c.form, path, Rows())) << c.fileName;
        // The file name alone in the folder shows that no helper file was left beside it.
        EXPECT_EQ(FolderEntries(QFileInfo(path).absolutePath()), QStringList{U(c.fileName)});
    }
}

// Written in place, an export that fails (a file size limit) or is abandoned puts the old
// content back: never a truncated file.
TEST(MakeRowWriter, AFailedOrAbandonedWriteInPlaceKeepsTheOldContent) {
    const QByteArray old = "the old export\r\n";
    for (const auto& c : Forms) {
        for (const bool abandon : {false, true}) {
            // Adds the form and the variant to each failure reported in this pass of the loop.
            SCOPED_TRACE(std::string(c.fileName) + (abandon ? " abandoned" : " failed"));
            const TLockedFolder folder(U(c.fileName), old);
            const TChildOutcome probe = folder.Probe();
            if (probe == TChildOutcome::CannotDropPrivileges)
                GTEST_SKIP() << "cannot run a child without root's privileges";
            ASSERT_EQ(probe, TChildOutcome::Succeeded) << "the folder is not locked for the child";
            const QString path = folder.FilePath();
            const TChildOutcome outcome = RunInChild(
                [&] {
                    if (abandon) {
                        // The return destroys the writer inside the child, so the old content is
                        // back before the parent looks.
                        const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, path);
                        WriteAll(*writer, Rows());
                        return true; // gone without Finish
                    }
                    std::signal(SIGXFSZ, SIG_IGN);
                    // Small enough for ManyRows() to run into with any form, yet ample for the 16
                    // old bytes, which have to be put back under the same limit.
                    const rlim_t limit = 4096;
                    const rlimit fileSize{limit, limit};
                    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                        return false;
                    try {
                        Export(c.form, path, ManyRows());
                    } catch (const std::runtime_error& e) {
                        return QString::fromUtf8(e.what()).startsWith(U("无法写入文件 \"") + path);
                    }
                    return false;
                },
                true);
            EXPECT_EQ(outcome, TChildOutcome::Succeeded);
            // The whole content is compared, but at most 64 bytes of it are printed.
            EXPECT_TRUE(folder.Content() == old) << folder.Content().left(64).toStdString();
            EXPECT_EQ(FolderEntries(QFileInfo(path).absolutePath()), QStringList{U(c.fileName)});
        }
    }
}

// A symbolic link stays a link; the file it points to gets the rows and keeps its
// permissions.
TEST(MakeRowWriter, KeepsTheTargetsLinkAndPermissions) {
    for (const auto& c : Forms) {
        QTemporaryDir dir;
        // The readers go by the extension.
        const QString realName = QStringLiteral("real-") + U(c.fileName);
        const QString real = dir.filePath(realName);
        const QString link = dir.filePath(U(c.fileName));
        WriteBytes(real, "old");
        // 0640 is neither of the usual modes of a new file, 0644 or 0600, so a replacement that
        // did not copy the permissions would show.
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
        // The link holds a bare file name, relative to its folder; symLinkTarget() below resolves
        // it to the full path, which is why it is compared with real.
        ASSERT_TRUE(QFile::link(realName, link));

        Export(c.form, link, Rows());
        const QFileInfo linkInfo(link);
        EXPECT_TRUE(linkInfo.isSymLink()) << c.fileName;
        EXPECT_EQ(linkInfo.symLinkTarget(), real) << c.fileName;
        EXPECT_TRUE(HoldsRows(c.form, real, Rows())) << c.fileName;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.fileName;
        EXPECT_EQ(FolderEntries(dir.path()), (QStringList{U(c.fileName), realName}));
    }
}

// A FIFO is written through, never replaced by a file: what comes out of it is the export.
TEST(MakeRowWriter, WritesIntoAFifoInPlace) {
    // A FIFO cannot seek, so each form, the workbook included, has to arrive as one forward stream
    // of bytes.
    for (const auto& c : Forms) {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        const QByteArray fifoName = QFile::encodeName(fifo);
        ASSERT_EQ(::mkfifo(fifoName.constData(), 0600), 0);
        // Open before the export, so that its writer never waits for a reader, and read
        // as it writes; a FIFO replaced by a file would just give nothing.
        const int fd = ::open(fifoName.constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::atomic<bool> done{false};
        // The reader needs its own thread: a FIFO holds a limited amount, and once it is full the
        // export blocks until something is read.
        std::future<QByteArray> read = std::async(std::launch::async, [fd, &done] {
            QByteArray bytes;
            char buffer[65536];
            for (;;) {
                // Zero means that nobody has the FIFO open for writing, which is also so before
                // the export opens it, so zero alone must not end the loop. A negative result
                // mostly means an open writer with no data yet.
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    bytes.append(buffer, n);
                } else if (n == 0 && done) {
                    break; // no writer left and the export has returned
                } else {
                    pollfd p{fd, POLLIN, 0};
                    ::poll(&p, 1, 20);
                    // After a writer has closed, poll returns at once with a hang-up; the short
                    // sleep keeps the loop from spinning.
                    if (n == 0)
                        ::usleep(1000);
                }
            }
            return bytes;
        });
        bool written = true;
        // The exception must be caught here: leaving the scope would destroy the future, whose
        // destructor waits for the thread, and with done still false that thread would not end.
        try {
            Export(c.form, fifo, Rows());
        } catch (const std::exception& e) {
            written = false;
            ADD_FAILURE() << c.fileName << ": " << e.what();
        }
        // Has to come before read.get(), which would otherwise wait forever.
        done = true;
        const QByteArray bytes = read.get();
        ::close(fd);
        struct stat st {};
        ASSERT_EQ(::lstat(fifoName.constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.fileName;
        if (!written)
            continue;
        // The bytes go into a file with the proper extension, because HoldsRows reads files and
        // its readers choose by extension.
        const QString copy = dir.filePath(U(c.fileName));
        WriteBytes(copy, bytes);
        EXPECT_TRUE(HoldsRows(c.form, copy, Rows())) << c.fileName;
    }
}

// A character device takes the export and stays a device; other kinds of target are
// refused with the reason.
TEST(MakeRowWriter, WritesIntoADeviceAndRefusesAFolder) {
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("null"));
    const QByteArray deviceName = QFile::encodeName(device);
    // Making a device node takes privileges that an ordinary user lacks, so the test is skipped
    // without them. The node matches Linux's null device, which keeps nothing: only its type can
    // be checked afterwards, not the content.
    if (::mknod(deviceName.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    for (const auto& c : Forms) {
        EXPECT_NO_THROW(Export(c.form, device, Rows())) << c.fileName;
        struct stat st {};
        ASSERT_EQ(::lstat(deviceName.constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.fileName;

        // The folder bears the name an export would have, so nothing but its kind can be the
        // reason for refusing it.
        const QString folder = dir.filePath(U(c.fileName));
        ASSERT_TRUE(QDir().mkpath(folder));
        try {
            Export(c.form, folder, Rows());
            ADD_FAILURE() << c.fileName << ": a folder was written";
        } catch (const std::runtime_error& e) {
            // Here the whole message is compared, since the reason is the program's own text and
            // not one from the system.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      U("无法写入文件 \"") + folder + U("\": 这是一个文件夹"));
        }
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // Listed once after the loop: the device and the three folders, with no temporary file from
    // any export.
    EXPECT_EQ(FolderEntries(dir.path()),
              (QStringList{QStringLiteral("null"), U("out.csv"), U("out.txt"), U("out.xlsx")}));
}

} // namespace
