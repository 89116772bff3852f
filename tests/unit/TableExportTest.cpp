/*
 * Checks how a result file is read back for export: which tables count as user tables, how their
 * rows reach an IRowWriter, and what opening for reading refuses. The fixture builds a database
 * with user tables and others and closes it; its tests then open that file again with
 * OpenForReading. The writer used here turns each call into a line of text, so the whole sequence
 * of calls can be compared at once.
 */
#include "results/TableExport.h"
#include "results/RowWriter.h"
#include "results/SQLiteUnit.h"
#include "tests/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// What an export sent to its writer, in order.
class TRecordingWriter final : public IRowWriter {
public:
    QStringList Events;
    void BeginTable(const QString& tableName) override { Events << U("table ") + tableName; }
    // NULL and the empty string look the same here: both leave nothing between two bars.
    void WriteRow(const TUserRecord& row) override {
        Events << U("row ") + row.Values().join(QLatin1Char('|'));
    }
    // The export test expects no "finish" line, so ExportTables leaves this call to its caller,
    // who may have more to write.
    void Finish() override { Events << U("finish"); }
};

// Holds both kinds of quote, a blank and Chinese letters, so SQL that uses the table name without
// proper quoting breaks.
const QString Quoted = U("a\"b'c 上海");

// A result file with user tables among others, made the way a run and a user would.
class TableExport : public ::testing::Test {
protected:
    void SetUp() override {
        TResultDatabase db;
        db.Open(file);
        const QStringList userColumns = {U("Username Text"), U("Nick Text"), U("URL Text"),
                                         U("EMail Text")};
        db.CreateTable(U("北京市"), userColumns);
        db.InsertRow(U("北京市"), {U("alice"), U("爱丽丝"), U("http://b/alice"), U("a@m")});
        db.InsertRow(U("北京市"), {U("bob"), U(""), U("http://b/bob"), U("b@m")});
        db.CreateTable(U("notes"), {U("id INTEGER PRIMARY KEY AUTOINCREMENT"), U("body Text")});
        db.InsertRow(U("notes"), {U("1"), U("not a user")});
        // Has no EMail column, and a table needs all four to be listed as a user table.
        db.CreateTable(U("Zeta"), {U("Username Text"), U("Nick Text"), U("URL Text")});
        db.CreateTable(U("empty"), userColumns);
        // Columns in another order, in another case and with one more; rows whose row ids
        // run against the order they were added in, and a NULL.
        db.CreateTable(Quoted, {U("email Text"), U("Extra Int"), U("url Text"), U("NICK Text"),
                                U("username Text")});
        // Plain SQL, because the row ids have to be set by hand. The rows go in as 7, 3, 5 (carol,
        // dave, eve) and are expected back as 3, 5, 7 (dave, eve, carol).
        db.ExecuteSql((U("INSERT INTO ") + QuoteIdentifier(Quoted) +
                       U(" (rowid, email, Extra, url, NICK, username) VALUES"
                         " (7, 'c@m', 1, 'http://b/c', NULL, 'carol'),"
                         " (3, 'd@m', 2, 'http://b/d', '=d,\"x\"', 'dave'),"
                         " (5, 'e@m', 3, 'http://b/e', '😀', 'eve');"))
                          .toUtf8());
        db.Close();
    }

    // Has to be declared before file, whose initializer asks it for the path; members are
    // initialized in order of declaration.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Data.db3"));
};

TEST_F(TableExport, ListsTheUserTablesInTheOrderTheyWereMadeWithTheirRows) {
    TResultDatabase db;
    db.OpenForReading(file);
    // AUTOINCREMENT made SQLite's own sqlite_sequence, which stays out.
    EXPECT_EQ(db.TableNames(),
              (QStringList{U("北京市"), U("notes"), U("Zeta"), U("empty"), Quoted}));
    const QList<TUserTable> tables = UserTables(db);
    QStringList listed;
    for (const TUserTable& t : tables)
        listed << t.Name + QLatin1Char('=') + QString::number(t.Rows);
    // "notes" and "Zeta" drop out for lack of columns, while a user table without rows stays with
    // a count of 0.
    EXPECT_EQ(listed, (QStringList{U("北京市=2"), U("empty=0"), Quoted + U("=3")}));
}

TEST_F(TableExport, StreamsTheRowsTableAfterTableInRowIdOrder) {
    TResultDatabase db;
    db.OpenForReading(file);
    TRecordingWriter writer;
    // Tables come in the order of the list passed in, not the order they were made in. The result
    // counts rows: 3 + 0 + 2 = 5. The fields arrive as name, nick, URL and mail even from the
    // table with its columns in another order, and a table without rows is still begun.
    EXPECT_EQ(ExportTables(db, {Quoted, U("empty"), U("北京市")}, writer), 5);
    EXPECT_EQ(writer.Events, (QStringList{
                                 U("table ") + Quoted,
                                 U("row dave|=d,\"x\"|http://b/d|d@m"),
                                 U("row eve|😀|http://b/e|e@m"),
                                 U("row carol||http://b/c|c@m"),
                                 U("table empty"),
                                 U("table 北京市"),
                                 U("row alice|爱丽丝|http://b/alice|a@m"),
                                 U("row bob||http://b/bob|b@m"),
                             }));
}

TEST(OpenForReading, RefusesWhatIsNoDatabaseAndCreatesNothing) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.db3"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Makes 740 bytes, more than the 100-byte header of an SQLite file, so there is a full
        // header to reject. The block around it closes the file before it is opened as a database.
        f.write(QByteArray("this is a text file, not a database. ").repeated(20));
    }
    TResultDatabase db;
    // SQLite itself opens such a file without complaint and notices the wrong content only at the
    // first read, so OpenForReading has to read something to fail here. The try block is there
    // because the error code is checked too.
    try {
        db.OpenForReading(text);
        ADD_FAILURE() << "a text file opened";
    } catch (const ESQLite3& e) {
        EXPECT_EQ(e.Code(), 26) << e.what(); // SQLITE_NOTADB
    }
    const QString missing = dir.filePath(QStringLiteral("missing.db3"));
    // SQLite's plain open call would create a missing file, so reading has to ask for an open that
    // does not.
    EXPECT_THROW(db.OpenForReading(missing), ESQLite3);
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
