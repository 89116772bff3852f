#include "results/RowWriter.h"
#include "results/CsvExport.h"
#include "results/TextExport.h"
#include "results/XlsxExport.h"
#include "tests/ExportReader.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray ReadBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Everything in the folder, hidden files included.
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QList<TUserRecord> Rows() {
    QList<TUserRecord> rows;
    for (int i = 0; i < 500; ++i)
        rows << TUserRecord{QStringLiteral("user%1").arg(i), U("昵称,=x"),
                            QStringLiteral("http://blog.test/user%1").arg(i),
                            QStringLiteral("user%1@mail.test").arg(i)};
    return rows;
}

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
        if (!read[QStringLiteral("bom")].toBool() ||
            ExportRows(read[QStringLiteral("rows")]) != ExpectedTable(rows))
            return testing::AssertionFailure()
                   << "CSV read as " << QJsonDocument(read).toJson().left(400).toStdString();
        return testing::AssertionSuccess();
    }
    case TExportForm::Workbook: {
        const QJsonObject read = ReadExport(QStringLiteral("xlsx"), file);
        const QJsonArray sheets = read[QStringLiteral("sheets")].toArray();
        if (sheets.size() != 1 || sheets[0][QStringLiteral("name")].toString() != U("用户列表") ||
            ExportRows(sheets[0][QStringLiteral("rows")]) != ExpectedTable(rows))
            return testing::AssertionFailure()
                   << "workbook read as " << QJsonDocument(read).toJson().left(400).toStdString();
        return testing::AssertionSuccess();
    }
    default:
        if (ReadBytes(file) != ExportText(form, rows))
            return testing::AssertionFailure() << "text differs";
        return testing::AssertionSuccess();
    }
}

const struct {
    TExportForm form;
    const char* fileName;
} Forms[] = {
    {TExportForm::Csv, "out.csv"},
    {TExportForm::Workbook, "out.xlsx"},
    {TExportForm::EMail, "out.txt"},
};

void WriteAll(IRowWriter& writer, const QList<TUserRecord>& rows) {
    writer.BeginTable(QString());
    for (const TUserRecord& row : rows)
        writer.WriteRow(row);
}

TEST(MakeRowWriter, TheTargetChangesOnlyAtFinishAndNothingElseIsLeft) {
    const QByteArray old = "the old export, which an unfinished one must leave alone\r\n";
    for (const auto& c : Forms) {
        const QString name = U(c.fileName);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        WriteBytes(target, old);
        {
            const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
            WriteAll(*writer, Rows());
        }
        EXPECT_TRUE(ReadBytes(target) == old)
            << c.fileName << ": " << ReadBytes(target).size() << " bytes";
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{name}) << c.fileName;

        const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
        WriteAll(*writer, Rows());
        EXPECT_TRUE(ReadBytes(target) == old)
            << c.fileName << ": " << ReadBytes(target).size() << " bytes";
        writer->Finish();
        EXPECT_TRUE(HoldsRows(c.form, target, Rows())) << c.fileName;
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{name}) << c.fileName;
    }
}

TEST(MakeRowWriter, AFolderThatDoesNotExistCannotBeWritten) {
    for (const auto& c : Forms) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("nope/") + U(c.fileName));
        try {
            const std::unique_ptr<IRowWriter> writer = MakeRowWriter(c.form, target);
            WriteAll(*writer, Rows());
            writer->Finish();
            ADD_FAILURE() << c.fileName << " was written";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.startsWith(U("无法写入文件 \"") + target + U("\": "))) << e.what();
        }
        EXPECT_EQ(FolderEntries(dir.path()), QStringList()) << c.fileName;
    }
}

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
    EXPECT_FALSE(savedRead.contains(QStringLiteral("error")));
    EXPECT_EQ(savedRead, ReadExport(QStringLiteral("xlsx"), writtenBook));
    EXPECT_TRUE(HoldsRows(TExportForm::Workbook, savedBook, rows));

    for (const TExportForm form : {TExportForm::Csv, TExportForm::Workbook}) {
        const QString missing = dir.filePath(QStringLiteral("nope/out"));
        EXPECT_FALSE(SaveUserList(missing, form, rows));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nope"))));
    }
}

} // namespace
