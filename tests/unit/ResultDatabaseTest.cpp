#include "refdata/PublicUnit.h"
#include "results/SQLiteUnit.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Reads a table back through a connection of its own.
QList<QStringList> ReadTable(const QString& file, const QString& table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = (QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table)).toUtf8();
    QList<QStringList> rows;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            rows << row;
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

class ResultDatabase : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Data.db3"));
    TResultDatabase db;
};

TEST_F(ResultDatabase, CreateStatementSpansFiveLines) {
    EXPECT_EQ(CreateTableStatement(U("东城区"), {U("Username Text"), U("Nick Text"), U("URL Text"), U("EMail Text")}),
              U("CREATE TABLE IF NOT EXISTS \"东城区\" (\r\n Username Text,\r\n Nick Text,\r\n URL Text,\r\n EMail Text);"));
    EXPECT_EQ(QuoteIdentifier(U("a\"b")), U("\"a\"\"b\""));
}

TEST_F(ResultDatabase, StoresValuesUnchangedInTablesNamedAfterAnyCity) {
    db.Open(file);
    ASSERT_TRUE(db.Opened());
    const QStringList tables = {U("东城区"), U("深水?肚?"), U("黑龙江 "), U("x\"); DROP TABLE t; --"), U("a'b")};
    const QStringList row = {U("o'neil"), U("say \"hi\" ' ; -- 张三"), U("http://h/o'neil"), U("@x")};
    for (const QString& t : tables) {
        CreateUserTable(db, t);
        CreateUserTable(db, t); // IF NOT EXISTS
        db.InsertRow(t, row);
        db.InsertRow(t, row);
    }
    db.Close();
    EXPECT_FALSE(db.Opened());
    // The log is folded back at Close: the file alone holds every row between runs.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    for (const QString& t : tables)
        EXPECT_EQ(ReadTable(file, t), QList<QStringList>({row, row})) << t.toStdString();
}

// The journal mode as the file's header records it: 1 rollback journal, 2 write-ahead log.
int HeaderJournalByte(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = f.read(20);
    return header.size() == 20 ? header[18] : -1;
}

TEST_F(ResultDatabase, CloseLeavesTheFileInTheJournalModeItHadBeforeOpen) {
    const struct {
        const char* what;
        const char* setup; // run on the file by a connection of its own first
        int headerByte;
    } cases[] = {
        {"new file", nullptr, 1},
        {"rollback journal", "PRAGMA journal_mode=DELETE; CREATE TABLE t (a);", 1},
        {"write-ahead log", "PRAGMA journal_mode=WAL; CREATE TABLE t (a);", 2},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.what) + QStringLiteral(".db3"));
        if (c.setup) {
            sqlite3* own = nullptr;
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &own), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(own, c.setup, nullptr, nullptr, nullptr), SQLITE_OK) << c.what;
            sqlite3_close(own);
        }
        db.Open(path);
        CreateUserTable(db, U("东城区"));
        db.InsertRow(U("东城区"), {U("a"), U("b"), U("c"), U("d")});
        db.Close();
        EXPECT_EQ(HeaderJournalByte(path), c.headerByte) << c.what;
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal"))) << c.what;
        EXPECT_EQ(ReadTable(path, U("东城区")).size(), 1) << c.what;
    }
}

TEST_F(ResultDatabase, EmptyListsSendNothingAndClosedDatabaseIgnoresSql) {
    db.ExecuteSql("CREATE TABLE t (a);"); // no connection: nothing happens
    db.Close();                           // no connection: nothing happens
    EXPECT_FALSE(QFile::exists(file));
    db.Open(file);
    db.CreateTable(U("t"), {});
    db.InsertRow(U("t"), {}); // the table does not exist, but nothing is sent
    db.ExecuteSql("CREATE TABLE a (x); CREATE TABLE b (y);  ");
    db.InsertRow(U("b"), {U("1")});
    db.Close();
    EXPECT_EQ(ReadTable(file, U("b")), QList<QStringList>({{U("1")}}));
}

TEST_F(ResultDatabase, FailuresRaiseTheSqliteErrorText) {
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/Data.db3"));
    try {
        db.Open(missingFolder);
        FAIL() << "opened a file in a missing folder";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(e.Code(), SQLITE_CANTOPEN);
        EXPECT_EQ(std::string(e.what()), "SQLite3 Error 14 - unable to open database file");
    }
    EXPECT_FALSE(db.Opened());
    db.Close();

    QFile notADatabase(file);
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    EXPECT_THROW(db.Open(file), ESQLite3);
    EXPECT_FALSE(db.Opened());
    db.Close();

    db.Open(dir.filePath(QStringLiteral("other.db3")));
    try {
        db.InsertRow(U("missing"), {U("a")});
        FAIL() << "inserted into a missing table";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(std::string(e.what()), "SQLite3 Error 1 - no such table: missing");
    }
    EXPECT_THROW(db.ExecuteSql("NOT SQL"), ESQLite3);
}

} // namespace

namespace {

// INSERT statements prepared, by table, on the connections opened while a counter lives.
std::map<std::string, int> InsertsPrepared;

int CountInsert(void*, int action, const char* table, const char*, const char*, const char*) {
    if (action == SQLITE_INSERT && table)
        ++InsertsPrepared[table];
    return SQLITE_OK;
}

int WatchConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, CountInsert, nullptr);
    return SQLITE_OK;
}

class InsertPrepareCounter {
public:
    InsertPrepareCounter() {
        InsertsPrepared.clear();
        WatchNextConnections();
    }
    ~InsertPrepareCounter() { sqlite3_cancel_auto_extension(Entry()); }
    InsertPrepareCounter(const InsertPrepareCounter&) = delete;
    InsertPrepareCounter& operator=(const InsertPrepareCounter&) = delete;

    // Again after a Close: shutting the library down forgets the hook.
    static void WatchNextConnections() { ASSERT_EQ(sqlite3_auto_extension(Entry()), SQLITE_OK); }
    static int Count(const char* table) { return InsertsPrepared[table]; }

private:
    static void (*Entry())() { return reinterpret_cast<void (*)()>(WatchConnection); }
};

QStringList Row(const char* table, int i) {
    const QString n = QString::number(i);
    return {U(table) + n, U("nick'") + n, U("http://h/") + n, n + U("@x")};
}

TEST_F(ResultDatabase, RowsOfOneTableShareOnePreparedInsert) {
    InsertPrepareCounter counter;
    db.Open(file);
    CreateUserTable(db, U("东城区"));
    CreateUserTable(db, U("西城区"));
    db.ExecuteSql("CREATE TABLE pair (a, b); CREATE TABLE once (a UNIQUE);");
    QList<QStringList> east;
    for (int i = 0; i < 30; ++i) {
        east << Row("e", i);
        db.InsertRow(U("东城区"), east.last(), i % 10 == 9);
    }
    EXPECT_EQ(InsertPrepareCounter::Count("东城区"), 1);

    // Another table, or another number of values, needs a statement of its own.
    db.InsertRow(U("西城区"), Row("w", 0));
    east << Row("e", 30);
    db.InsertRow(U("东城区"), east.last());
    EXPECT_EQ(InsertPrepareCounter::Count("西城区"), 1);
    EXPECT_EQ(InsertPrepareCounter::Count("东城区"), 2);
    db.InsertRow(U("pair"), {U("1"), U("2")});
    try {
        db.InsertRow(U("pair"), {U("3")});
        FAIL() << "one value went into two columns";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(std::string(e.what()),
                  "SQLite3 Error 1 - table pair has 2 columns but 1 values were supplied");
    }
    db.InsertRow(U("pair"), {U("4"), U("5")});

    // A failed step leaves the statement ready for the next row.
    db.InsertRow(U("once"), {U("x")});
    try {
        db.InsertRow(U("once"), {U("x")});
        FAIL() << "a unique value went in twice";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(e.Code() & 0xFF, SQLITE_CONSTRAINT);
        EXPECT_EQ(std::string(e.what()), "SQLite3 Error 19 - UNIQUE constraint failed: once.a");
    }
    db.InsertRow(U("once"), {U("y")});
    EXPECT_EQ(InsertPrepareCounter::Count("once"), 1);
    db.Close();

    // A new connection prepares anew.
    InsertPrepareCounter::WatchNextConnections();
    db.Open(file);
    east << Row("e", 31);
    db.InsertRow(U("东城区"), east.last());
    db.Close();
    EXPECT_EQ(InsertPrepareCounter::Count("东城区"), 3);

    EXPECT_EQ(ReadTable(file, U("东城区")), east);
    EXPECT_EQ(ReadTable(file, U("西城区")), QList<QStringList>({Row("w", 0)}));
    EXPECT_EQ(ReadTable(file, U("pair")), QList<QStringList>({{U("1"), U("2")}, {U("4"), U("5")}}));
    EXPECT_EQ(ReadTable(file, U("once")), QList<QStringList>({{U("x")}, {U("y")}}));
}

} // namespace

namespace {

// A memo that keeps the noted modes in memory, as a ledger keeps them on disk.
struct TMapMemo final : IJournalModeMemo {
    std::map<QString, QString> Modes;
    std::optional<QString> OwnJournalMode(const QString& file) override {
        const auto found = Modes.find(file);
        return found == Modes.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void NoteOwnJournalMode(const QString& file, const QString& mode) override {
        Modes[file] = mode;
    }
    void ForgetOwnJournalMode(const QString& file) override { Modes.erase(file); }
};

QList<QStringList> PageOf(const char* table, int first, int count) {
    QList<QStringList> rows;
    for (int i = first; i < first + count; ++i)
        rows << Row(table, i);
    return rows;
}

// A page goes in whole or not at all, in either journal mode, and a failed page leaves no
// transaction open behind it.
TEST_F(ResultDatabase, APageIsStoredWholeOrNotAtAll) {
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "write-ahead log" : "rollback journal");
        const QString path =
            dir.filePath(wal ? QStringLiteral("wal.db3") : QStringLiteral("rj.db3"));
        db.SetWriteAheadLog(wal);
        db.Open(path);
        CreateUserTable(db, U("东城区"));
        db.ExecuteSql("CREATE UNIQUE INDEX once ON \"东城区\" (Username);");
        db.InsertPage(U("东城区"), PageOf("a", 0, 20));
        db.InsertPage(U("东城区"), {});
        // The last row repeats a stored name: none of the page stays.
        QList<QStringList> clash = PageOf("a", 20, 5);
        clash << Row("a", 3);
        try {
            db.InsertPage(U("东城区"), clash);
            FAIL() << "a page with a duplicate went in";
        } catch (const ESQLite3& e) {
            EXPECT_EQ(std::string(e.what()),
                      "SQLite3 Error 19 - UNIQUE constraint failed: 东城区.Username");
        }
        db.InsertPage(U("东城区"), PageOf("a", 20, 5));
        EXPECT_THROW(db.InsertPage(U("missing"), PageOf("a", 0, 1)), ESQLite3);
        db.InsertPage(U("东城区"), PageOf("a", 25, 1));
        db.Close();
        EXPECT_EQ(ReadTable(path, U("东城区")), PageOf("a", 0, 26));
    }
}

// Another program's write lock is waited for: let go within the time-out, the page goes in.
TEST_F(ResultDatabase, AWriteLockLetGoInTimeIsWaitedFor) {
    db.Open(file);
    CreateUserTable(db, U("东城区"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread letGo([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(db.InsertPage(U("东城区"), PageOf("l", 0, 3)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    letGo.join();
    sqlite3_close(other);
    db.Close();
    EXPECT_EQ(ReadTable(file, U("东城区")), PageOf("l", 0, 3));
}

// The memo's mode is the file's own, whatever mode a crashed run left the file in; it is
// noted before the switch, forgotten once the file has it back, and kept while it cannot
// be given back.
TEST_F(ResultDatabase, TheMemoKeepsTheOwnJournalModeUntilItIsGivenBack) {
    TMapMemo memo;
    db.SetJournalModeMemo(&memo);
    const QString key = QFileInfo(file).absoluteFilePath();

    db.Open(file);
    EXPECT_EQ(memo.Modes, (std::map<QString, QString>{{key, U("delete")}}));
    db.Close();
    EXPECT_TRUE(memo.Modes.empty());
    EXPECT_EQ(HeaderJournalByte(file), 1);

    // A run that crashed left the file in the log; the memo knows better than the file.
    sqlite3* crashed = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &crashed), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(crashed, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(crashed);
    ASSERT_EQ(HeaderJournalByte(file), 2);
    memo.Modes[key] = U("delete");
    db.Open(file);
    CreateUserTable(db, U("东城区"));
    db.Close();
    EXPECT_EQ(HeaderJournalByte(file), 1);
    EXPECT_TRUE(memo.Modes.empty());

    // Another connection reading when the run ends: the mode cannot change yet.
    db.Open(file);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &reader), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM \"东城区\";", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_THROW(db.Close(), ESQLite3);
    EXPECT_FALSE(db.Opened());
    EXPECT_EQ(memo.Modes, (std::map<QString, QString>{{key, U("delete")}}));
    sqlite3_close(reader);
    db.Open(file);
    db.Close();
    EXPECT_EQ(HeaderJournalByte(file), 1);
    EXPECT_TRUE(memo.Modes.empty());

    // A file the user keeps in the log is left there, and nothing is noted.
    db.SetJournalModeMemo(nullptr);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &crashed), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(crashed, "PRAGMA journal_mode=WAL; CREATE TABLE t (a);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(crashed);
    db.SetJournalModeMemo(&memo);
    db.Open(file);
    EXPECT_TRUE(memo.Modes.empty());
    db.Close();
    EXPECT_EQ(HeaderJournalByte(file), 2);
}

TEST_F(ResultDatabase, ObjectTypeTellsTablesViewsAndIndexesApart) {
    db.Open(file);
    db.ExecuteSql("CREATE TABLE \"Ab\" (x); CREATE VIEW v AS SELECT 1; CREATE INDEX \"东城区\" "
                  "ON \"Ab\" (x);");
    EXPECT_EQ(db.ObjectType(U("Ab")), U("table"));
    EXPECT_EQ(db.ObjectType(U("aB")), U("table")); // as SQLite compares names
    EXPECT_EQ(db.ObjectType(U("V")), U("view"));
    EXPECT_EQ(db.ObjectType(U("东城区")), U("index"));
    EXPECT_EQ(db.ObjectType(U("西城区")), QString());
    db.Close();
}

} // namespace
