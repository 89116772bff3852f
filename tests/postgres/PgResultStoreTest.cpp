#include "PgTest.h"

#include "refdata/PublicUnit.h"
#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"
#include "tests/integration/CliRunner.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

QList<QStringList> AllRows(IResultStore& store, const QString& table) {
    QList<QStringList> rows;
    store.ReadRows(table, {U("Username"), U("Nick"), U("URL"), U("EMail")},
                   [&rows](const QStringList& row) { rows << row; });
    return rows;
}

// Names and values that break a store building its statements from text: quotes of both
// kinds, statement ends, comments, placeholders, line ends, Chinese, emoji.
const QStringList HostileTables = {U("东城区"),
                                   U("河\"东\"区"),
                                   U("x\"; DROP TABLE \"东城区\"; --"),
                                   U("Bobby'); DROP TABLE y;--"),
                                   U("表😀 $1"),
                                   U("UPPER lower")};

const QList<QStringList> HostileRows = {
    {U("o'brien"), U("\"quoted\" 'single'"), U("http://h/o'brien"), U("o'brien@x.com")},
    {U("line"), U("两行\n昵称\r\n第三行\t制表"), U("http://h/line"), U("line@x.com")},
    {U("emoji"), U("😀🎉 表情"), U("http://h/emoji"), U("emoji@x.com")},
    {U("x'); DROP TABLE t;--"), U("$1 $2 ? %s \\ \\\\"), U(""), U("'")},
};

TEST_F(PgTest, StoreKeepsHostileNamesAndValuesExactly) {
    TPgResultStore store;
    store.Open(uri);
    for (const QString& table : HostileTables) {
        CreateUserTable(store, table);
        CreateUserTable(store, table); // already there: nothing happens
        for (const QStringList& row : HostileRows)
            store.InsertRow(table, row);
    }
    store.Close();

    TPgResultStore reader;
    reader.OpenForReading(uri);
    EXPECT_EQ(reader.TableNames(), HostileTables);
    for (const QString& table : HostileTables) {
        SCOPED_TRACE(S(table));
        EXPECT_EQ(reader.ColumnNames(table),
                  (QStringList{U("Username"), U("Nick"), U("URL"), U("EMail")}));
        EXPECT_EQ(reader.RowCount(table), HostileRows.size());
        EXPECT_EQ(AllRows(reader, table), HostileRows);
        EXPECT_TRUE(reader.Contains(table, U("Username"), U("x'); DROP TABLE t;--")));
        EXPECT_FALSE(reader.Contains(table, U("Username"), U("' OR '1'='1")));
    }
    // Read only: a write is refused by the server.
    EXPECT_THROW(reader.InsertRow(HostileTables[0], HostileRows[0]), EPostgres);
}

// More rows than one statement takes go in several, every value intact. (The server keeps
// rows where it finds room, so they come back in its order, not necessarily in this one.)
TEST_F(PgTest, RowsStoredTogetherKeepTheirValues) {
    TPgResultStore store;
    store.Open(uri);
    CreateUserTable(store, U("河\"东\"区"));
    QList<QStringList> rows;
    for (int i = 0; i < 2500; ++i)
        rows << HostileRows[i % HostileRows.size()]
             << QStringList{QString::number(i), U("n"), U("u"), U("e")};
    store.InsertRows(U("河\"东\"区"), rows);
    store.InsertRows(U("河\"东\"区"), {});
    EXPECT_EQ(Sorted(AllRows(store, U("河\"东\"区"))), Sorted(rows));
}

TEST_F(PgTest, AReaderThatGivesUpLeavesTheConnectionUsable) {
    TPgResultStore store;
    store.Open(uri);
    CreateUserTable(store, U("和平区"));
    for (int i = 0; i < 50; ++i)
        store.InsertRow(U("和平区"), {QString::number(i), U("n"), U("u"), U("e")});
    int seen = 0;
    EXPECT_THROW(store.ReadRows(U("和平区"), {U("Username")},
                                [&seen](const QStringList&) {
                                    if (++seen == 3)
                                        throw std::runtime_error("disk full");
                                }),
                 std::runtime_error);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(store.RowCount(U("和平区")), 50);
}

TEST_F(PgTest, ExportAndTablesReadAPostgresDatabase) {
    {
        TPgResultStore store;
        store.Open(uri);
        CreateUserTable(store, U("和平区"));
        for (const QStringList& row : HostileRows)
            store.InsertRow(U("和平区"), row);
        CreateUserTable(store, U("空表"));
        store.CreateTable(U("notes"), {U("text Text")});
    }
    const CliResult tables = Cli({"tables", "--db", S(uri)});
    EXPECT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out, "和平区\t4\n空表\t0\n");

    QTemporaryDir dir;
    const QString out = dir.filePath(U("all.csv"));
    const CliResult r =
        Cli({"export", "--db", S(uri), "--all-tables", "--format", "csv", "--out", S(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "导出 4 行 (2 个表) 到 " + S(out) + "\n");
    const QJsonObject csv = ReadExport(U("csv"), out);
    ASSERT_FALSE(csv.contains(U("error"))) << S(csv[U("error")].toString());
    QList<QStringList> expected = {{U("城市"), U("用户名"), U("昵称"), U("博客地址"), U("邮箱")}};
    for (const QStringList& row : HostileRows)
        expected << QStringList{U("和平区")} + row;
    EXPECT_EQ(ExportRows(csv[U("rows")]), expected);
}

// A password in the URI is never printed, neither when the server refuses the database
// nor when nothing listens.
TEST_F(PgTest, MessagesNeverShowThePasswordOfTheUri) {
    const std::string unknownDatabase =
        S(QStringLiteral("postgresql://quillon:s3cr3t-pw@127.0.0.1:%1/no_such_db")
              .arg(cluster->Port()));
    const std::string nothingListens = "postgres://quillon:s3cr3t-pw@127.0.0.1:1/x";
    QTemporaryDir dir;
    const std::vector<std::vector<std::string>> commands = {
        {"tables", "--db", unknownDatabase},
        {"export", "--db", nothingListens, "--all-tables", "--format", "csv", "--out",
         S(dir.filePath(U("x.csv")))},
        {"search", "--db", unknownDatabase, "--pages", "1", "--base-url", "http://127.0.0.1:1/"},
        {"status", "--queue", nothingListens},
        {"worker", "--queue", unknownDatabase},
        {"plan", "--queue", unknownDatabase},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("quillon:***@127.0.0.1"), std::string::npos) << r.err;
    }
}

TEST_F(PgTest, SearchFilesItsRowsInAPostgresDatabase) {
    DemoDirectoryProcess server;
    std::vector<std::string> search = {
        "search", "--db",   S(uri),    "--base-url", S(server.baseUrl()), "--province", "天津市",
        "--city", "河西区", "--pages", "2"};
    const CliResult first = Cli(search);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("数据库: " + S(uri) + " (表 河西区)"), std::string::npos) << first.out;
    QList<QStringList> expected;
    for (int page = 1; page <= 2; ++page)
        for (const TUserRecord& record :
             ExpectedRecords(U("天津市"), U("河西区"), page, server.baseUrl(), U("example.com")))
            expected << record.Values();
    TPgResultStore store;
    store.OpenForReading(uri);
    EXPECT_EQ(Sorted(AllRows(store, U("河西区"))), Sorted(expected));

    // Known members are left out: the same search again stores nothing.
    search.push_back("--skip-known");
    const CliResult again = Cli(search);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("跳过已有用户 " + std::to_string(expected.size()) + " 个"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(store.RowCount(U("河西区")), expected.size());
}

} // namespace
