/*
 * Checks CSV export at three levels: one field, one line and whole files. Expected fields and
 * bytes are spelled out for the first two. For files, rows go through the writer, the finished
 * file is parsed back by ReadExport, and the parsed rows are compared with the originals after
 * AsRead adds the formula guard. The same tricky rows serve both file tests.
 */
#include "results/CsvExport.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

TEST(CsvField, GuardsFormulasAndQuotesWhatWouldSplitTheField) {
    // Guarding and quoting are separate decisions. "=1+2" gets only the apostrophe, "a,b" only the
    // quotes, and "\rx" gets both, with the apostrophe inside the quotes. Only the first character
    // calls for the guard, so " =1" and "a=b-c+d@e" stay as they are.
    const struct {
        const char* value;
        const char* field;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"张三", "张三"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},
        {"a\r\nb", "\"a\r\nb\""},
        {"=1+2", "'=1+2"},
        {"+86 138", "'+86 138"},
        {"-3", "'-3"},
        {"-", "'-"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a=b-c+d@e", "a=b-c+d@e"},
        {" =1", " =1"},
        {"'quoted'", "'quoted'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(U(c.value)), U(c.field)) << c.value;
}

TEST(CsvLine, JoinsFieldsWithCommasAndEndsInCrLfAsUtf8) {
    // The empty third value still takes its place, which gives two commas in a row; dropping it
    // would shift later columns.
    EXPECT_EQ(CsvLine({U("张三"), U("a,b"), U(""), U("=x")}),
              QByteArray("\xE5\xBC\xA0\xE4\xB8\x89,\"a,b\",,'=x\r\n"));
}

// How a spreadsheet shows a value it read from the file: a value that would be taken for
// a formula keeps the guard's "'" (which Excel hides), every other value comes back as
// it was written.
QString AsRead(const QString& value) {
    return !value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front())
               ? QLatin1Char('\'') + value
               : value;
}

QStringList AsRead(const QStringList& values) {
    QStringList read;
    for (const QString& v : values)
        read << AsRead(v);
    return read;
}

// These rows put separators, quotes, each kind of line break, formula starters, blanks, empty
// values and a character outside the 16-bit range into different columns. The row of four empty
// values must come back as a row and not vanish.
const QList<TUserRecord> TrickyRows = {
    {U("alice"), U("爱丽丝"), U("http://blog.test/alice"), U("alice@mail.test")},
    {U("a,b"), U("say \"hi\", 张三"), U("http://blog.test/a,b"), U("a,b@mail.test")},
    {U("line1\r\nline2"), U("lone\nLF"), U("lone\rCR"), U("\"")},
    {U("=cmd|' /C calc'!A0"), U("-2+3"), U("+86 138"), U("@me")},
    {U("\tTab"), U("\rCR first"), U("-"), U("=HYPERLINK(\"http://x\",\"y\")")},
    {U(""), U(""), U(""), U("")},
    {U("😀 emoji"), U("  spaces  "), U("trailing,"), U("'already'")},
};

const QStringList Header = {U("用户名"), U("昵称"), U("博客地址"), U("邮箱")};

struct TCsvFile {
    QTemporaryDir Dir;
    // Name is built from Dir, so Dir has to be declared first. The folder is deleted with this
    // object, so it must outlive the writer and the reading of the file.
    QString Name = Dir.filePath(QStringLiteral("out.csv"));
};

TEST(TCsvRowWriter, WritesTheListsRowsBackExactlyAsASpreadsheetReadsThem) {
    TCsvFile file;
    TCsvRowWriter writer(file.Name, false);
    writer.BeginTable(QString());
    for (const TUserRecord& row : TrickyRows)
        writer.WriteRow(row);
    // The file is read back while the writer object still exists, so the output has to be
    // completed here and not left to its destructor.
    writer.Finish();

    const QJsonObject read = ReadExport(QStringLiteral("csv"), file.Name);
    ASSERT_FALSE(read.contains(QStringLiteral("error")))
        << read[QStringLiteral("error")].toString().toStdString();
    EXPECT_TRUE(read[QStringLiteral("bom")].toBool());
    EXPECT_TRUE(read[QStringLiteral("line_ends_crlf")].toBool());
    // The header is expected as written, without AsRead, since none of its texts begins with a
    // guarded character.
    QList<QStringList> expected = {Header};
    for (const TUserRecord& row : TrickyRows)
        expected << AsRead(row.Values());
    EXPECT_EQ(ExportRows(read[QStringLiteral("rows")]), expected);
}

TEST(TCsvRowWriter, LeadsEachRowWithItsTableWhenAskedAndWritesOneHeader) {
    const QString first = U("北京市");
    // The table name needs guard and quotes itself, so the leading column is shown to follow the
    // same field rules as the data.
    const QString second = U("=a,\"b\"");
    for (const bool withTableColumn : {true, false}) {
        TCsvFile file;
        TCsvRowWriter writer(file.Name, withTableColumn);
        QList<QStringList> expected = {withTableColumn ? QStringList{U("城市")} + Header : Header};
        const auto write = [&](const QString& table, const QList<TUserRecord>& rows) {
            writer.BeginTable(table);
            for (const TUserRecord& row : rows) {
                writer.WriteRow(row);
                // The table name is joined on before AsRead, so it gets the guard too and is read
                // back as '=a,"b".
                expected << AsRead((withTableColumn ? QStringList{table} : QStringList()) +
                                   row.Values());
            }
        };
        write(first, TrickyRows.mid(0, 4));
        // This is the second BeginTable on one writer. Expected holds a single header at the top,
        // so a header repeated for the second table would fail the comparison.
        write(second, TrickyRows.mid(4));
        writer.Finish();

        const QJsonObject read = ReadExport(QStringLiteral("csv"), file.Name);
        ASSERT_FALSE(read.contains(QStringLiteral("error")))
            << read[QStringLiteral("error")].toString().toStdString();
        EXPECT_TRUE(read[QStringLiteral("bom")].toBool()) << withTableColumn;
        EXPECT_TRUE(read[QStringLiteral("line_ends_crlf")].toBool()) << withTableColumn;
        EXPECT_EQ(ExportRows(read[QStringLiteral("rows")]), expected) << withTableColumn;
    }
}

} // namespace
