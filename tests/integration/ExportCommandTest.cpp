/*
 * Checks the export and tables commands from both ends: what they write from a known result
 * database, and how they fail when input is bad or output cannot be written. One fixture builds a
 * small database whose cells and table names are awkward to quote, and its tests read the output
 * back as bytes or through ReadExport. The other builds 8000 equal rows and runs the command line
 * program as a child process, so that a size limit, a closed pipe or a full file system interrupts
 * the write. Both keep their files in a temporary directory and close the database before the
 * command opens it.
 */
#include "refdata/PublicUnit.h"
#include "results/SQLiteUnit.h"
#include "results/TextExport.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

// A file that cannot be opened yields a marker instead of empty bytes, so a missing file never
// passes for an empty one. Two missing files do compare equal, so a test that compares two files
// needs a second check on the content.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opening for writing alone truncates, so the file holds exactly these bytes afterwards. A failed
// open is silent here and shows only when the caller reads the file back.
void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A result database of three city tables (one empty) and a table of someone else's.
class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        TResultDatabase db;
        db.Open(Db);
        for (const auto& [table, rows] : Tables) {
            CreateUserTable(db, table);
            for (const TUserRecord& row : rows)
                db.InsertRow(table, row.Values());
        }
        // This table lacks the user columns. The tables command must leave it out of its list, and
        // export must refuse it by name although it exists.
        db.ExecuteSql("CREATE TABLE notes (text); INSERT INTO notes VALUES ('x');");
        db.Close();
    }

    QString Path(const char* name) const { return FDir.filePath(U(name)); }

    // Declared before Db because members are initialised in declaration order and Db takes its
    // path from this directory. The directory and everything in it go when the fixture is
    // destroyed.
    QTemporaryDir FDir;
    const QString Db = FDir.filePath(QStringLiteral("r.db3"));
    // The values are picked to break careless writers: a comma with quotes, cells starting with
    // "=" and "-", a line break inside a nickname, a character outside the 16-bit range, quotes in
    // a table name, and a table without rows. Expected values in the tests below are tied to this
    // order and content.
    const QList<std::pair<QString, QList<TUserRecord>>> Tables = {
        {U("和平区"),
         {{U("alice"), U("爱丽丝, \"A\""), U("http://h/alice"), U("alice@x.com")},
          {U("=bob"), U("-1+2"), U("http://h/=bob"), U("=bob@x.com")},
          {U("carol"), U("两行\r\n昵称"), U("http://h/carol"), U("carol@x.com")}}},
        {U("空表"), {}},
        {U("河\"东\"区"), {{U("dave"), U("戴夫😀"), U("http://h/dave"), U("dave@x.com")}}},
    };
};

TEST_F(ExportCommand, TablesListsTheCityTablesWithTheirRowCounts) {
    // The lines come in the order SetUp creates the tables, not sorted: by code point 河 (U+6CB3)
    // would precede 空 (U+7A7A).
    const CliResult r = Cli({"tables", "--db", S(Db)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "和平区\t3\n空表\t0\n河\"东\"区\t1\n");
}

TEST_F(ExportCommand, AllTablesToCsvLeadEachRowWithItsCity) {
    const QString out = Path("all.csv");
    const CliResult r =
        Cli({"export", "--db", S(Db), "--all-tables", "--format", "csv", "--out", S(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    // 3 + 0 + 1 rows make 4. The empty table counts among the 3 tables though it adds no line to
    // the file.
    EXPECT_EQ(r.out, "导出 4 行 (3 个表) 到 " + S(out) + "\n");
    const QJsonObject csv = ReadExport(U("csv"), out);
    ASSERT_FALSE(csv.contains(U("error"))) << S(csv[U("error")].toString());
    EXPECT_TRUE(csv[U("bom")].toBool());
    EXPECT_TRUE(csv[U("line_ends_crlf")].toBool());
    const QList<QStringList> expected = {
        {U("城市"), U("用户名"), U("昵称"), U("博客地址"), U("邮箱")},
        {U("和平区"), U("alice"), U("爱丽丝, \"A\""), U("http://h/alice"), U("alice@x.com")},
        {U("和平区"), U("'=bob"), U("'-1+2"), U("http://h/=bob"), U("'=bob@x.com")},
        {U("和平区"), U("carol"), U("两行\r\n昵称"), U("http://h/carol"), U("carol@x.com")},
        {U("河\"东\"区"), U("dave"), U("戴夫😀"), U("http://h/dave"), U("dave@x.com")},
    };
    EXPECT_EQ(ExportRows(csv[U("rows")]), expected);
}

TEST_F(ExportCommand, OneTableToCsvHasNoCityColumn) {
    const QString out = Path("one.csv");
    const CliResult r =
        Cli({"export", "--db", S(Db), "--table", "河\"东\"区", "--format", "csv", "--out", S(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing raw bytes also pins what a parsed comparison would hide: the byte order mark comes
    // first, plain cells carry no quotes, and the last row ends with CRLF too.
    EXPECT_EQ(ReadFile(out),
              QByteArray("\xEF\xBB\xBF") + U("用户名,昵称,博客地址,邮箱\r\n"
                                             "dave,戴夫😀,http://h/dave,dave@x.com\r\n")
                                               .toUtf8());
}

TEST_F(ExportCommand, AllTablesToAWorkbookGiveASheetPerTable) {
    const QString out = Path("all.xlsx");
    const CliResult r =
        Cli({"export", "--db", S(Db), "--all-tables", "--format", "xlsx", "--out", S(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject book = ReadExport(U("xlsx"), out);
    ASSERT_FALSE(book.contains(U("error"))) << S(book[U("error")].toString());
    const QJsonArray sheets = book[U("sheets")].toArray();
    // Fatal on a mismatch, since the loop uses the sheet index to look up Tables.
    ASSERT_EQ(sheets.size(), Tables.size());
    const QStringList header = {U("用户名"), U("昵称"), U("博客地址"), U("邮箱")};
    for (int i = 0; i < sheets.size(); ++i) {
        const QJsonObject sheet = sheets[i].toObject();
        EXPECT_EQ(sheet[U("name")].toString(), Tables[i].first);
        EXPECT_EQ(sheet[U("freeze")].toString(), U("A2"));
        EXPECT_TRUE(sheet[U("bold_header")].toBool());
        // No formula and no non-string cell may appear, so "=bob" has to be stored as text. That
        // is why the rows are compared with the plain values here, without the apostrophe the CSV
        // form adds.
        EXPECT_EQ(sheet[U("formulas")].toInt(), 0);
        EXPECT_EQ(sheet[U("non_strings")].toInt(), 0);
        // The header is expected even for the empty table, whose sheet then has this one row.
        QList<QStringList> expected = {header};
        for (const TUserRecord& row : Tables[i].second)
            expected << row.Values();
        EXPECT_EQ(ExportRows(sheet[U("rows")]), expected) << S(Tables[i].first);
    }
}

// The text forms are the save command's own: a search's exports and the same rows
// exported from its database afterwards are the same bytes.
TEST(ExportCommandFromASearch, TextFormsEqualTheSearchsExportsByteForByte) {
    DemoDirectoryProcess server;
    QTemporaryDir dir;
    const QString db = dir.filePath(U("run.db3"));
    const std::pair<const char*, const char*> forms[] = {
        {"--export-blog", "blog"}, {"--export-mail", "mail"}, {"--export-rows", "rows"}};
    std::vector<std::string> search = {"search",     "--base-url", S(server.baseUrl()),
                                       "--province", "天津市",     "--city",
                                       "河西区",     "--pages",    "2",
                                       "--db",       S(db)};
    // All three text files are requested from a single search, so they and the database come from
    // the same run.
    for (const auto& [option, format] : forms) {
        search.push_back(option);
        search.push_back(S(dir.filePath(U(format) + U(".search.txt"))));
    }
    const CliResult searched = Cli(search);
    ASSERT_EQ(searched.status, 0) << searched.err;
    for (const auto& [option, format] : forms) {
        const QString out = dir.filePath(U(format) + U(".export.txt"));
        const CliResult r = Cli(
            {"export", "--db", S(db), "--table", "河西区", "--format", format, "--out", S(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "导出 98 行 (1 个表) 到 " + S(out) + "\n");
        const QByteArray exported = ReadFile(out);
        EXPECT_EQ(exported, ReadFile(dir.filePath(U(format) + U(".search.txt")))) << format;
        // One CRLF per row in each form. The count also rules out the case where both files are
        // missing and ReadFile returns the same marker for each.
        EXPECT_EQ(exported.count("\r\n"), 98) << format;
    }
}

TEST_F(ExportCommand, BadInputIsRefusedWithStatus2AndNothingWritten) {
    QFile notADatabase(Path("text.db3"));
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    // The file exists and is a full 4096 bytes long, but does not begin with the SQLite header, so
    // it has to be refused for its content and not for being absent or empty.
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    const std::string out = S(Path("out.csv"));
    // The message is only a part of what is expected on the error stream, because some cases name
    // just the option or value at fault. All cases that give an output path share one, which must
    // stay absent throughout.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--db", S(Path("none.db3")), "--all-tables", "--format", "csv", "--out", out},
         "数据库文件不存在: " + S(Path("none.db3"))},
        {{"--db", S(Path("text.db3")), "--all-tables", "--format", "csv", "--out", out},
         "\"" + S(Path("text.db3")) + "\" 不是 SQLite 数据库文件."},
        {{"--db", S(Db), "--table", "南开区", "--format", "csv", "--out", out},
         "数据库中没有用户表 \"南开区\". 现有的表: 和平区, 空表, 河\"东\"区"},
        {{"--db", S(Db), "--table", "notes", "--format", "csv", "--out", out},
         "数据库中没有用户表 \"notes\"."},
        {{"--db", S(Db), "--format", "csv", "--out", out}, "--table"},
        {{"--db", S(Db), "--table", "空表", "--all-tables", "--format", "csv", "--out", out},
         "excludes"},
        {{"--db", S(Db), "--all-tables", "--format", "pdf", "--out", out}, "pdf"},
        {{"--db", S(Db), "--all-tables", "--format", "csv"}, "--out"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(QFile::exists(Path("out.csv"))) << c.message;
    }
}

TEST_F(ExportCommand, AFailedWriteIsStatus1AndLeavesNoFile) {
    for (const char* format : {"rows", "csv", "xlsx"}) {
        // The parent folder does not exist, so opening the output fails whatever the format.
        const QString out = Path("missing/out.file");
        const CliResult r =
            Cli({"export", "--db", S(Db), "--all-tables", "--format", format, "--out", S(out)});
        EXPECT_EQ(r.status, 1) << format;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the error text begins with the message.
        EXPECT_EQ(r.err.rfind("无法写入文件 \"" + S(out) + "\"", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << format;
    }
    // Hidden entries are listed too, so a leftover temporary file or a newly created "missing"
    // folder would fail the test.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{U("r.db3")}));
}

// quillon-cli itself, so that a limit or a full disk meets the program as a user runs it.
struct TCliRun {
    // Stays -1 when the program did not start, timed out or crashed, so such a run cannot be
    // mistaken for exit status 0 or 1.
    int Status = -1;
    QString Err;
};

TCliRun RunCliProgram(const QStringList& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
    QProcess cli;
    // Runs in the child before the program is loaded, so the limit never touches the test process.
    // By default SIGXFSZ kills a process that exceeds the limit; ignored, which carries over into
    // the new program, it makes the write fail with an error the program can report.
    cli.setChildProcessModifier([fileSizeLimit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    cli.start(QStringLiteral(QUILLON_CLI), args);
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit)
        return {};
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardError())};
}

// A city table of rows that compress very well: the workbook is small, the sheet data it
// is made from large.
class ExportThatCannotBeWritten : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        TResultDatabase db;
        db.Open(Db);
        CreateUserTable(db, U("大表"));
        // One transaction for all 8000 rows spares a commit to disk per insert.
        db.ExecuteSql("BEGIN");
        for (int i = 0; i < 8000; ++i)
            db.InsertRow(U("大表"), {U("user"), U("昵称"), U("http://h/user"), U("user@x.com")});
        db.ExecuteSql("COMMIT");
        db.Close();
        ASSERT_TRUE(QDir().mkpath(Out));
    }

    QStringList Args(const char* format, const QString& out) const {
        return {U("export"),   U("--db"), Db,         U("--table"), U("大表"),
                U("--format"), U(format), U("--out"), out};
    }

    QTemporaryDir FDir;
    const QString Db = FDir.filePath(QStringLiteral("r.db3"));
    // A folder apart from the database, so that listing it shows only what the export left, and so
    // that a file system can be mounted over it without hiding the database.
    const QString Out = FDir.filePath(QStringLiteral("out"));
    const QByteArray Old = "the old export, kept byte for byte\r\n";
};

const char* const AllFormats[] = {"rows", "blog", "mail", "csv", "xlsx"};

TEST_F(ExportThatCannotBeWritten, UnderAFileSizeLimitIsStatus1AndKeepsTheOldFile) {
    for (const char* format : AllFormats) {
        const QString unlimited = FDir.filePath(QStringLiteral("unlimited"));
        const TCliRun free = RunCliProgram(Args(format, unlimited));
        ASSERT_EQ(free.Status, 0) << format << S(free.Err);
        // The size of a complete export sets the limit for the second run: a text file of 300000
        // bytes is cut off at 150000, whereas a workbook is allowed its full size plus 4096.
        const qint64 size = QFileInfo(unlimited).size();
        ASSERT_TRUE(QFile::remove(unlimited));
        // The workbook would fit; the data libxlsxwriter makes it from would not.
        const rlim_t limit = std::string(format) == "xlsx" ? size + 4096 : size / 2;

        const QString out = Out + QStringLiteral("/out.file");
        WriteFileBytes(out, Old);
        const TCliRun r = RunCliProgram(Args(format, out), limit);
        EXPECT_EQ(r.Status, 1) << format << " (limit " << limit << ")";
        EXPECT_TRUE(r.Err.startsWith(U("无法写入文件 \"") + out + U("\": "))) << S(r.Err);
        EXPECT_TRUE(ReadFile(out) == Old) << format;
        // Besides the old file nothing may remain, hidden temporary files included.
        EXPECT_EQ(QDir(Out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{U("out.file")})
            << format;
    }
}

// A pipe whose reader goes away early: said, status 1, never a death by SIGPIPE.
TEST_F(ExportThatCannotBeWritten, IntoAPipeClosedEarlyIsStatus1WithAMessage) {
    for (const char* format : {"rows", "csv"}) {
        SCOPED_TRACE(format);
        const QString fifo = Out + QStringLiteral("/pipe");
        // The pipe of the previous format is still there, and mkfifo fails on an existing path.
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Open first, so the export never waits for a reader; the export must not hold it too.
        const int fd =
            ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QProcess cli;
        cli.start(QStringLiteral(QUILLON_CLI), Args(format, fifo));
        // The head of the export, then the reader is gone.
        pollfd ready{fd, POLLIN, 0};
        // The descriptor is non-blocking, so reading before the export has written would fail at
        // once; poll waits up to 60 seconds for the first bytes.
        ASSERT_EQ(::poll(&ready, 1, 60000), 1);
        char head[16];
        // At most 16 bytes are taken. A CSV row here is 38 bytes, so 8000 rows come to about
        // 304000, far beyond the 65536 a Linux pipe holds by default: the export is still writing
        // when the reader closes.
        EXPECT_GT(::read(fd, head, sizeof head), 0);
        ::close(fd);
        ASSERT_TRUE(cli.waitForFinished(120000));
        // QProcess reports death by a signal as CrashExit, so this is checked apart from the exit
        // code.
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 1);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_TRUE(err.startsWith(U("无法写入文件 \"") + fifo + U("\": 读取这一端的程序已关闭")))
            << S(err);
    }
}

// A small file system of its own, filled by the export.
class TSmallTmpfs {
public:
    // Mounting needs privileges, so failure is only recorded in Mounted and left to the caller to
    // act on.
    explicit TSmallTmpfs(const QString& folder) : FFolder(QFile::encodeName(folder)) {
        Mounted = ::mount("tmpfs", FFolder.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    // Unmounts only what was mounted. As a local of the test body the object goes before the
    // fixture, so the temporary directory is removed after the mount is gone.
    ~TSmallTmpfs() {
        if (Mounted)
            ::umount(FFolder.constData());
    }
    bool Mounted = false;

private:
    QByteArray FFolder;
};

TEST_F(ExportThatCannotBeWritten, OnAFullDiskIsStatus1AndKeepsTheOldFile) {
    const TSmallTmpfs disk(Out);
    if (!disk.Mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the right to mount)";
    for (const char* format : AllFormats) {
        const QString out = Out + QStringLiteral("/out.file");
        // Written after mounting, so the old file lies on the small file system itself; its few
        // bytes fit easily in the 64 KB.
        WriteFileBytes(out, Old);
        const TCliRun r = RunCliProgram(Args(format, out));
        EXPECT_EQ(r.Status, 1) << format;
        // (libxlsxwriter prints its own lines before it.)
        EXPECT_TRUE(r.Err.contains(U("无法写入文件 \"") + out + U("\": "))) << S(r.Err);
        EXPECT_TRUE(ReadFile(out) == Old) << format;
        EXPECT_EQ(QDir(Out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{U("out.file")})
            << format;
    }
    // The same export elsewhere is whole: the disk was the only fault.
    const QString elsewhere = FDir.filePath(QStringLiteral("whole.xlsx"));
    EXPECT_EQ(RunCliProgram(Args("xlsx", elsewhere)).Status, 0);
}

} // namespace
