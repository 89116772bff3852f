/*
 * Tests the workbook export at three points: the function that turns a wanted name into a sheet
 * name, the writer that fills an .xlsx file, and the check that compares a finished file with
 * expected counts. The writer tests go through a real file in a temporary folder: BeginTable
 * starts a table, WriteRow adds its rows, Finish completes the workbook, and only then is the file
 * read back as JSON. That JSON holds either the sheets, with their names, rows and layout, or an
 * "error" text, which the assertions print when the sheets are not as expected.
 */
#include "results/XlsxExport.h"
#include "results/WorkbookCheck.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The text ends at the first NUL byte, so a string with a NUL inside has to be put together with
// QChar(0).
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The count n is in copies of s, not in UTF-16 units: an emoji repeated n times gives 2n units.
QString Repeat(const char* s, int n) {
    return U(s).repeated(n);
}

const QString Emoji = U("😀"); // two UTF-16 units

TEST(UniqueSheetName, GivesANameExcelTakesAndNoOtherSheetHas) {
    // Exactly as long as a sheet name may be, so it passes uncut but leaves no room for a number.
    const QString a31 = Repeat("a", 31);
    // 26 + 2 + 3 units. Adding " (2)" takes 4 units and leaves 27, which would split the emoji
    // after its first half, so the name has to shrink to 26.
    const QString cut26 = Repeat("城", 26) + Emoji + Repeat("城", 3); // 31 units
    // Holds the bare name and the numbers 2 to 9, so the first free one is 10. Its suffix " (10)"
    // has 5 units, which leaves 26 for the name instead of 27.
    QStringList upToNine = {a31};
    for (int n = 2; n <= 9; ++n)
        upToNine << Repeat("a", 27) + QStringLiteral(" (%1)").arg(n);
    // Characters that a sheet name may not hold become "_", one for one. Apostrophes go only from
    // the two ends, also when the cut to 31 units puts one there, and a name with nothing left
    // becomes "Sheet". Taken names are compared without regard to case, and "History", which Excel
    // keeps for itself, counts as taken from the start.
    const struct {
        QString wanted;
        QStringList taken;
        QString expected;
    } cases[] = {
        {U("北京市"), {}, U("北京市")},
        {U("a[b]c:d*e?f/g\\h"), {}, U("a_b_c_d_e_f_g_h")},
        {U("tab\there\x01\x1f"), {}, U("tab_here__")},
        {U("'quoted'"), {}, U("quoted")},
        {U("''a''"), {}, U("a")},
        {U("it's"), {}, U("it's")},
        {U("'"), {}, U("Sheet")},
        {U(""), {}, U("Sheet")},
        {U(""), {U("SHEET")}, U("Sheet (2)")},
        {Repeat("a", 40), {}, a31},
        {Repeat("城", 35), {}, Repeat("城", 31)},
        {Repeat("城", 30) + Emoji + U("x"), {}, Repeat("城", 30)}, // the emoji would straddle
        {Repeat("城", 29) + Emoji + U("x"), {}, Repeat("城", 29) + Emoji},
        {Repeat("a", 30) + U("'bcd"), {}, Repeat("a", 30)}, // the cut ends in an apostrophe
        {U("Beijing"), {U("BEIJING")}, U("Beijing (2)")},
        {U("History"), {}, U("History (2)")},
        {U("hiSTory"), {}, U("hiSTory (2)")},
        {U("A"), {U("a"), U("a (2)")}, U("A (3)")},
        {a31, {a31}, Repeat("a", 27) + U(" (2)")},
        {a31, upToNine, Repeat("a", 26) + U(" (10)")},
        {cut26 + U("more"), {cut26}, Repeat("城", 26) + U(" (2)")},
    };
    for (const auto& c : cases) {
        const QString name = UniqueSheetName(c.wanted, c.taken);
        EXPECT_EQ(name, c.expected) << c.wanted.toStdString();
        // Checked apart from the expected text, so that a wrong entry in the table cannot let a
        // name of 32 units through.
        EXPECT_LE(name.size(), 31) << c.wanted.toStdString();
    }
}

// Cell by cell, so that a long value that differs is shown by its length and its ends.
void ExpectRows(const QList<QStringList>& actual, const QList<QStringList>& expected) {
    // ASSERT leaves only this helper, not the test that called it. It has to come first, because
    // the loop below indexes both lists by the same row number.
    ASSERT_EQ(actual.size(), expected.size());
    // Up to 80 units are shown whole. Longer text is shown by its first and last 20 units: 40000
    // times "x" prints as 20 "x", "...", 20 "x" and " (40000 units)".
    const auto shown = [](const QString& s) {
        return s.size() <= 80 ? s.toStdString()
                              : (s.left(20) + QStringLiteral("...") + s.right(20)).toStdString() +
                                    " (" + std::to_string(s.size()) + " units)";
    };
    for (qsizetype r = 0; r < actual.size(); ++r) {
        EXPECT_EQ(actual[r].size(), expected[r].size()) << "row " << r;
        // Runs to the shorter of the two rows, so a row of the wrong length is reported above
        // without reading past its end. The cells are compared inside EXPECT_TRUE because
        // EXPECT_EQ would print both values in full.
        for (qsizetype c = 0; c < std::min(actual[r].size(), expected[r].size()); ++c)
            EXPECT_TRUE(actual[r][c] == expected[r][c])
                << "row " << r << " column " << c << ": " << shown(actual[r][c]) << " instead of "
                << shown(expected[r][c]);
    }
}

QJsonObject ReadWorkbook(const QString& file) {
    return ReadExport(QStringLiteral("xlsx"), file);
}

// Expected as the first row of each sheet. The columns stand in the order in which the tests fill
// a TUserRecord.
const QStringList Header = {U("用户名"), U("昵称"), U("博客地址"), U("邮箱")};

// The sheet's header row is bold and frozen, and no cell is a formula or anything but text.
void ExpectPlainSheet(const QJsonObject& sheet) {
    const std::string name = sheet[QStringLiteral("name")].toString().toStdString();
    // A pane frozen at A2 keeps what lies above row 2, the header alone, in view.
    EXPECT_EQ(sheet[QStringLiteral("freeze")].toString(), QStringLiteral("A2")) << name;
    EXPECT_TRUE(sheet[QStringLiteral("bold_header")].toBool()) << name;
    // The default of -1 makes a missing count fail, where toInt() without it would give 0 and
    // pass. The next count works the same way.
    EXPECT_EQ(sheet[QStringLiteral("formulas")].toInt(-1), 0) << name;
    EXPECT_EQ(sheet[QStringLiteral("non_strings")].toInt(-1), 0) << name;
    const QList<QStringList> rows = ExportRows(sheet[QStringLiteral("rows")]);
    // first() must not be called on an empty list, so this has to stop the helper before the
    // header is compared.
    ASSERT_FALSE(rows.isEmpty()) << name;
    EXPECT_EQ(rows.first(), Header) << name;
}

// Keeps the order of the sheets in the workbook. An object that holds only an error has no
// "sheets" array and gives an empty list, so the comparison of names fails and the caller prints
// the error.
QStringList SheetNames(const QJsonObject& book) {
    QStringList names;
    for (const QJsonValue& sheet : book[QStringLiteral("sheets")].toArray())
        names << sheet[QStringLiteral("name")].toString();
    return names;
}

// Dir must stay above Name, whose initialiser calls it; members are initialised in the order of
// declaration. The folder and the files in it go when the object is destroyed, so tests declare it
// before the writer that uses its path.
struct TBookFile {
    QTemporaryDir Dir;
    QString Name = Dir.filePath(QStringLiteral("out.xlsx"));
};

TEST(TXlsxRowWriter, WritesEveryValueAsTextASheetPerTable) {
    // The NUL is expected to vanish without cutting the text: "ab" comes back.
    const QString nul = U("a") + QChar(0) + U("b");
    const QString longValue = Repeat("x", 40000);
    // The emoji would take units 32767 and 32768, one past the limit of a cell. It is dropped
    // whole together with the "zzz", which leaves the 32766 "y".
    const QString cutAtEmoji = Repeat("y", 32766) + Emoji + U("zzz");
    // Text Excel would read as escaped characters, so long that with its escapes it passes
    // a cell's limit; the leading "a" puts an escape across the limit.
    const QString escapeLikeRun = U("a") + Repeat("_x0041_", 5000);
    // Values that a spreadsheet might take for formulas or numbers, such as "=1+2" or "0012", with
    // control characters, line breaks and an empty value among them. They are compared with the
    // records' own Values(), so "0012" must not come back as 12.
    const QList<TUserRecord> first = {
        {U("=1+2"), U("-3"), U("+4"), U("@x")},
        {U("=HYPERLINK(\"http://evil.test\",\"click\")"), U("a\x01b\x1f"), U("tab\there"),
         U("line\nbreak\r\nx")},
        {U("张三"), U("😀 emoji"), U(""), U("0012")},
    };
    // The first record is about cutting and the NUL, the second looks like a boolean, a date and
    // numbers, and the third holds text in or near the form _xHHHH_, which the format reads as one
    // escaped character. Without an escape of its own, "_x0041_" would come back as "A".
    const QList<TUserRecord> second = {
        {longValue, cutAtEmoji, nul, U("_x0041_")},
        {U("TRUE"), U("2024-01-01"), U("3.14"), U("1e5")},
        {escapeLikeRun, U("_x005F_x0041_"), U("_X0041_ _x41_ _x00e9_"), U("__x0041__")},
    };
    TBookFile file;
    TXlsxRowWriter writer(file.Name);
    writer.BeginTable(U("北京市"));
    for (const TUserRecord& row : first)
        writer.WriteRow(row);
    // Starting the next table also ends the one before it; Finish is called once, after the last
    // table.
    writer.BeginTable(U("a/b:c"));
    for (const TUserRecord& row : second)
        writer.WriteRow(row);
    writer.Finish();

    const QJsonObject book = ReadWorkbook(file.Name);
    // Stops here with the reader's own message, since the checks below would only report sheets
    // that are not there.
    ASSERT_FALSE(book.contains(QStringLiteral("error")))
        << book[QStringLiteral("error")].toString().toStdString();
    ASSERT_EQ(SheetNames(book), (QStringList{U("北京市"), U("a_b_c")}));
    const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
    for (const QJsonValue& sheet : sheets)
        ExpectPlainSheet(sheet.toObject());

    QList<QStringList> expectedFirst = {Header};
    for (const TUserRecord& row : first)
        expectedFirst << row.Values();
    ExpectRows(ExportRows(sheets[0][QStringLiteral("rows")]), expectedFirst);
    // A cell holds at most 32767 UTF-16 units, never half a pair, and no NUL.
    const QList<QStringList> rows = ExportRows(sheets[1][QStringLiteral("rows")]);
    // Guards the access to rows[3] below.
    ASSERT_EQ(rows.size(), 4);
    // Where the long run is cut depends on the room its escapes take, so the test does not fix the
    // length. It asks for a beginning of the original text longer than 16384 units, then uses that
    // text as the expected value of its own cell, so that ExpectRows still checks the other three.
    const QString run = rows[3][0];
    EXPECT_TRUE(escapeLikeRun.startsWith(run) && run.size() > 16384) << run.size();
    // 40000 units become 32767, and the NUL is gone from the third value. Nothing else differs
    // from what was written.
    const QList<QStringList> expectedSecond = {
        Header,
        {Repeat("x", 32767), Repeat("y", 32766), U("ab"), U("_x0041_")},
        second[1].Values(),
        {run, second[2].Nick, second[2].URL, second[2].EMail},
    };
    ExpectRows(rows, expectedSecond);
}

TEST(TXlsxRowWriter, NamesTheListsSheetAndWritesAnEmptyOneWhole) {
    const QList<TUserRecord> rows = {{U("alice"), U("爱丽丝"), U("u"), U("m")},
                                     {U("bob"), U(""), U("u2"), U("m2")}};
    {
        TBookFile file;
        TXlsxRowWriter writer(file.Name);
        // A null name stands for a plain list, whose sheet gets the fixed name expected below.
        writer.BeginTable(QString());
        for (const TUserRecord& row : rows)
            writer.WriteRow(row);
        writer.Finish();
        const QJsonObject book = ReadWorkbook(file.Name);
        ASSERT_EQ(SheetNames(book), QStringList{U("用户列表")})
            << book[QStringLiteral("error")].toString().toStdString();
        const QJsonObject sheet = book[QStringLiteral("sheets")][0].toObject();
        ExpectPlainSheet(sheet);
        EXPECT_EQ(ExportRows(sheet[QStringLiteral("rows")]),
                  (QList<QStringList>{Header, rows[0].Values(), rows[1].Values()}));
    }
    {
        TBookFile file;
        TXlsxRowWriter writer(file.Name);
        // With no BeginTable before it, Finish still has to leave a workbook with one sheet and
        // its header, as for a list without users.
        writer.Finish();
        const QJsonObject book = ReadWorkbook(file.Name);
        ASSERT_EQ(SheetNames(book), QStringList{U("用户列表")})
            << book[QStringLiteral("error")].toString().toStdString();
        EXPECT_EQ(ExportRows(book[QStringLiteral("sheets")][0][QStringLiteral("rows")]),
                  QList<QStringList>{Header});
    }
}

// The tables share one workbook, so the order of the cases matters: each name also has to avoid
// those given before it. The empty name takes the list's own name, not "Sheet", and so the last
// table, which asks for that name, gets " (2)".
TEST(TXlsxRowWriter, GivesEveryTableASheetWhateverItsName) {
    const struct {
        QString table;
        QString sheet;
    } cases[] = {
        {U("北京市"), U("北京市")},
        {U("北京市"), U("北京市 (2)")},
        {U("HISTORY"), U("HISTORY (2)")},
        {U("'quoted'"), U("quoted")},
        {U("[a]:b*?"), U("_a__b__")},
        {U(""), U("用户列表")},
        {Repeat("a", 30) + U("'bcd"), Repeat("a", 30)},
        {Repeat("城", 30) + Emoji, Repeat("城", 30)},
        {U("用户列表"), U("用户列表 (2)")},
    };
    TBookFile file;
    TXlsxRowWriter writer(file.Name);
    QStringList expected;
    for (const auto& c : cases) {
        writer.BeginTable(c.table);
        writer.WriteRow({c.table, U("n"), U("u"), U("m")});
        expected << c.sheet;
    }
    writer.Finish();
    const QJsonObject book = ReadWorkbook(file.Name);
    EXPECT_EQ(SheetNames(book), expected) << book[QStringLiteral("error")].toString().toStdString();
}

TEST(TXlsxRowWriter, ALongTableGoesOnInFurtherSheetsEachWithItsHeader) {
    QList<TUserRecord> longTable;
    for (int i = 1; i <= 5; ++i)
        longTable << TUserRecord{QStringLiteral("u%1").arg(i), U("n"), U("url"), U("mail")};
    // Exactly as many rows as fit below one header. It must not lead to an empty further sheet, so
    // a new sheet is due only when another row comes.
    const QList<TUserRecord> fullTable = {{U("s1"), U(""), U(""), U("")},
                                          {U("s2"), U(""), U(""), U("")}};
    TBookFile file;
    TXlsxRowWriter writer(file.Name, 3); // the header and two rows a sheet
    writer.BeginTable(U("长表"));
    for (const TUserRecord& row : longTable)
        writer.WriteRow(row);
    writer.BeginTable(U("full"));
    for (const TUserRecord& row : fullTable)
        writer.WriteRow(row);
    writer.Finish();

    const QJsonObject book = ReadWorkbook(file.Name);
    ASSERT_EQ(SheetNames(book), (QStringList{U("长表"), U("长表 (2)"), U("长表 (3)"), U("full")}))
        << book[QStringLiteral("error")].toString().toStdString();
    const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
    QList<QStringList> rowsOfLongTable;
    // Rows per sheet with the header: five users at two a sheet make 2, 2 and 1, each plus one.
    const QList<qsizetype> sizes = {3, 3, 2};
    for (int s = 0; s < 3; ++s) {
        ExpectPlainSheet(sheets[s].toObject());
        const QList<QStringList> rows = ExportRows(sheets[s][QStringLiteral("rows")]);
        EXPECT_EQ(rows.size(), sizes[s]) << s;
        // Leaves out the repeated header, so that the joined rows can be compared with the table
        // as it was written, with none lost or doubled at a change of sheet.
        rowsOfLongTable << rows.mid(1);
    }
    QList<QStringList> expected;
    for (const TUserRecord& row : longTable)
        expected << row.Values();
    EXPECT_EQ(rowsOfLongTable, expected);
    EXPECT_EQ(ExportRows(sheets[3][QStringLiteral("rows")]),
              (QList<QStringList>{Header, fullTable[0].Values(), fullTable[1].Values()}));
}

TEST(TXlsxRowWriter, ColumnsAreAsWideAsTheirText) {
    TBookFile file;
    TXlsxRowWriter writer(file.Name);
    writer.BeginTable(U("w"));
    // Twelve Chinese characters take as much room as twenty-four letters.
    writer.WriteRow(
        {U("ab"), Repeat("城", 12), U("http://blog.test/") + Repeat("p", 40), Repeat("m", 12)});
    // Shorter than the row before in all four columns. A width taken from the last row instead of
    // the longest text would upset the order checked below.
    writer.WriteRow({U("a"), U("n"), U("u"), U("m")});
    writer.Finish();
    const QJsonObject book = ReadWorkbook(file.Name);
    const QJsonObject widths =
        book[QStringLiteral("sheets")][0][QStringLiteral("widths")].toObject();
    // A missing width would read as 0, so the count is settled first.
    ASSERT_EQ(widths.size(), 4) << book[QStringLiteral("error")].toString().toStdString();
    // Only the order is fixed, not the widths themselves: C holds 57 characters, B 12 wide ones
    // that count as 24, D 12 narrow ones, and A the least.
    const double a = widths[QStringLiteral("A")].toDouble(),
                 b = widths[QStringLiteral("B")].toDouble(),
                 c = widths[QStringLiteral("C")].toDouble(),
                 d = widths[QStringLiteral("D")].toDouble();
    EXPECT_GT(c, b);
    EXPECT_GT(b, d);
    EXPECT_GT(d, a);
    EXPECT_GT(a, 0);
}

// U+FFFE, U+FFFF and half a surrogate pair cannot stand in XML: an XML reader (and Excel,
// which repairs such a file) refuses the workbook unless they are left out.
TEST(TXlsxRowWriter, LeavesOutWhatXmlCannotCarry) {
    const QString nonChars = U("a") + QChar(0xFFFE) + U("b") + QChar(0xFFFF) + U("c");
    // The two halves stand apart with "y" between them, so each is dropped. The same halves side
    // by side at the end are a whole emoji and stay.
    const QString halfPairs = U("x") + QChar(0xD83D) + U("y") + QChar(0xDE00) + U("z") + Emoji;
    TBookFile file;
    TXlsxRowWriter writer(file.Name);
    writer.BeginTable(U("城") + QChar(0xFFFF) + U("市") + QChar(0xDC00));
    // U+0001 comes back, since the format can write it as an escape, while U+FFFE beside it is
    // dropped. The last value has nothing left and reads as empty text.
    writer.WriteRow({nonChars, halfPairs, U("\x01") + QChar(0xFFFE), QString(QChar(0xFFFF))});
    // This name is not empty when passed in but is after the cleaning, so it becomes "Sheet" and
    // not the list's name.
    writer.BeginTable(QString(QChar(0xFFFE)));
    writer.Finish();

    const QJsonObject book = ReadWorkbook(file.Name);
    ASSERT_EQ(SheetNames(book), (QStringList{U("城市"), U("Sheet")}))
        << book[QStringLiteral("error")].toString().toStdString();
    ExpectRows(ExportRows(book[QStringLiteral("sheets")][0][QStringLiteral("rows")]),
               {Header, {U("abc"), U("xyz") + Emoji, U("\x01"), U("")}});
}

// A case goes wrong either in the counts, which are what the check is told to expect, or in the
// bytes, which damage changes in place before they are written.
struct TWorkbookCase {
    const char* what;
    QList<TSheetCounts> counts;
    std::function<void(QByteArray&)> damage;
};

// The check passes the workbook as made and fails it for what a failed write leaves.
TEST(CheckWorkbook, PassesAWholeWorkbookAndFailsADamagedOne) {
    TBookFile file;
    {
        // The block ends the writer's life before the file is opened for reading.
        TXlsxRowWriter writer(file.Name);
        writer.BeginTable(U("a"));
        for (int i = 0; i < 300; ++i)
            writer.WriteRow({QStringLiteral("user%1").arg(i), U("昵称"), U(""), U("m")});
        writer.BeginTable(U("b"));
        writer.Finish();
    }
    QFile made(file.Name);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray whole = made.readAll();
    made.close();
    // A row of three cells (the empty value makes none) under the header's four.
    const QList<TSheetCounts> right = {{301, 4 + 300 * 3}, {1, 4}};
    // The two cases with wrong counts leave the bytes alone, so they show that the check compares
    // contents and not just whether the file opens. Cutting a third off the end loses the zip
    // directory, which stands last. XOR with a value other than zero is sure to change the byte
    // and keeps the length.
    const TWorkbookCase cases[] = {
        {"as made", right, [](QByteArray&) {}},
        {"a row fewer", {{300, 4 + 299 * 3}, {1, 4}}, [](QByteArray&) {}},
        {"a sheet fewer", {right[0]}, [](QByteArray&) {}},
        {"cut short", right, [](QByteArray& b) { b.chop(b.size() / 3); }},
        {"a byte changed", right,
         [](QByteArray& b) { b[b.size() / 3] = char(b[b.size() / 3] ^ 0x55); }},
        {"empty", right, [](QByteArray& b) { b.clear(); }},
    };
    for (const TWorkbookCase& c : cases) {
        QByteArray bytes = whole;
        c.damage(bytes);
        // The same path serves each case; opening with WriteOnly empties the file first, so
        // nothing of a longer copy stays behind.
        const QString copy = file.Dir.filePath(QStringLiteral("copy.xlsx"));
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Puts the buffered bytes on disk before the check opens the file by its name.
        out.close();
        // The label decides which outcome is expected, so renaming that case would turn its
        // expectation round.
        const bool good = std::string(c.what) == "as made";
        if (good)
            EXPECT_NO_THROW(CheckWorkbook(copy, c.counts));
        else
            EXPECT_THROW(CheckWorkbook(copy, c.counts), std::runtime_error) << c.what;
    }
}

} // namespace
