#include "results/XlsxExport.h"

#include "results/FileSink.h"
#include "results/WorkbookCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr qsizetype SheetNameLimit = 31;
constexpr qsizetype CellTextLimit = 32767;
constexpr int ColumnCount = 4;

// The first characters of the text, at most `limit` UTF-16 units, never half a pair.
QString Truncated(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype n = limit;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

bool Taken(const QString& name, const QStringList& taken) {
    const QString folded = name.toCaseFolded();
    return folded == QStringLiteral("history") ||
           std::any_of(taken.cbegin(), taken.cend(),
                       [&folded](const QString& t) { return t.toCaseFolded() == folded; });
}

// Whether the text at i reads "_xHHHH_", which Excel takes for the character HHHH.
bool EscapeLikeAt(const QString& text, qsizetype i) {
    static const QString hex = QStringLiteral("0123456789abcdefABCDEF");
    return i + 6 < text.size() && text[i] == QLatin1Char('_') && text[i + 1] == QLatin1Char('x') &&
           text[i + 6] == QLatin1Char('_') &&
           std::all_of(text.cbegin() + i + 2, text.cbegin() + i + 6,
                       [](QChar c) { return hex.contains(c); });
}

// Whether XML can carry the character at i: not U+FFFE or U+FFFF, not half a surrogate
// pair. (libxlsxwriter writes the control characters as "_xHHHH_"; NUL is left out.)
bool XmlCharAt(const QString& text, qsizetype i) {
    const QChar c = text[i];
    if (c.unicode() == 0 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
        return false;
    if (c.isHighSurrogate())
        return i + 1 < text.size() && text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i > 0 && text[i - 1].isHighSurrogate();
    return true;
}

// The text without the characters XML cannot carry, which would make Excel repair the file.
QString XmlText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (XmlCharAt(text, i))
            kept += text[i];
    return kept;
}

// A cell's text as the workbook holds it: no character XML cannot carry, a literal
// "_xHHHH_" with its underscore escaped as "_x005F_", and as much of the text as fits the
// cell limit, escapes included, never half a pair.
QString CellText(const QString& text) {
    const bool plainAlready =
        text.size() <= CellTextLimit && !text.contains(QLatin1Char('_')) &&
        std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c.unicode() != 0 && !c.isSurrogate() && c.unicode() < 0xFFFE;
        });
    if (plainAlready)
        return text;
    const QString plain = XmlText(text);
    QString value;
    value.reserve(std::min(plain.size(), CellTextLimit));
    for (qsizetype i = 0; i < plain.size();) {
        const bool escape = EscapeLikeAt(plain, i);
        const qsizetype length =
            plain[i].isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        if (value.size() + (escape ? 7 : length) > CellTextLimit)
            break;
        value += escape ? QStringLiteral("_x005F_") : plain.mid(i, length);
        i += length;
    }
    return value;
}

// How many character cells the text takes: East Asian characters count two.
int DisplayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += c >= 0x1100 ? 2 : 1;
    return width;
}

} // namespace

QString UniqueSheetName(const QString& wanted, const QStringList& taken) {
    QString base;
    for (const QChar c : XmlText(wanted))
        base += c.unicode() < 0x20 || QStringLiteral("[]:*?/\\").contains(c) ? QLatin1Char('_') : c;
    while (base.startsWith(QLatin1Char('\'')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('\'')))
        base.chop(1);
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Sheet");
    QString name = Truncated(base, SheetNameLimit);
    while (name.endsWith(QLatin1Char('\''))) // the cut may end in one
        name.chop(1);
    for (int n = 2; Taken(name, taken); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = Truncated(base, SheetNameLimit - suffix.size()) + suffix;
    }
    return name;
}

struct TXlsxRowWriter::Workbook {
    QString FileName;
    // Holds the workbook and libxlsxwriter's temporary data until the finished, checked
    // workbook is copied to the target: beside the target, where the user has room for
    // it, or in the temporary folder where that folder takes no new file.
    std::unique_ptr<QTemporaryDir> Temp;
    QString BookName;
    QByteArray TempDirName; // libxlsxwriter keeps the pointer
    int RowsPerSheet;
    lxw_workbook* Book = nullptr;
    lxw_format* Bold = nullptr;
    lxw_worksheet* Sheet = nullptr;
    QString Table;
    QStringList SheetNames;
    QList<TSheetCounts> Counts;
    lxw_row_t Row = 0;
    bool RowHasCell = false;
    std::array<int, ColumnCount> Widths{};

    void Check(lxw_error error) const {
        if (error != LXW_NO_ERROR)
            Fail(QString::fromUtf8(lxw_strerror(error)));
    }
    [[noreturn]] void Fail(const QString& reason) const {
        throw std::runtime_error(CannotWriteText(FileName, reason).toStdString());
    }

    void Cell(int column, const QString& text, lxw_format* format = nullptr) {
        const QString value = CellText(text);
        Widths[column] = std::max(Widths[column], DisplayWidth(value));
        Check(worksheet_write_string(Sheet, Row, static_cast<lxw_col_t>(column),
                                     value.toUtf8().constData(), format));
        // An empty value without a format makes no cell.
        if (!value.isEmpty() || format) {
            ++Counts.last().Cells;
            RowHasCell = true;
        }
    }

    void EndRow() {
        if (RowHasCell)
            ++Counts.last().Rows;
        RowHasCell = false;
        ++Row;
    }

    // Column widths go into the sheet when it is closed; until then they can still grow.
    void EndSheet() {
        if (!Sheet)
            return;
        for (int c = 0; c < ColumnCount; ++c)
            Check(worksheet_set_column(Sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       std::clamp(Widths[c] + 2, 8, 60), nullptr));
        Sheet = nullptr;
    }

    void NewSheet() {
        EndSheet();
        const QString name =
            UniqueSheetName(Table.isEmpty() ? QStringLiteral("用户列表") : Table, SheetNames);
        Sheet = workbook_add_worksheet(Book, name.toUtf8().constData());
        if (!Sheet)
            Fail(QStringLiteral("无法添加工作表 \"%1\"").arg(name));
        SheetNames << name;
        Counts.append(TSheetCounts{});
        Row = 0;
        Widths = {};
        static const QString header[ColumnCount] = {
            QStringLiteral("用户名"), QStringLiteral("昵称"), QStringLiteral("博客地址"),
            QStringLiteral("邮箱")};
        for (int c = 0; c < ColumnCount; ++c)
            Cell(c, header[c], Bold);
        worksheet_freeze_panes(Sheet, 1, 0);
        EndRow();
    }
};

namespace {

// Where the workbook is made: beside the target when a folder can be made there (not for
// a pipe or device, written in place), else in the temporary folder.
std::unique_ptr<QTemporaryDir> TempFolder(const QFileInfo& target, bool inPlace) {
    if (!inPlace) {
        auto beside =
            std::make_unique<QTemporaryDir>(target.absolutePath() + QStringLiteral("/.") +
                                            target.fileName() + QStringLiteral(".XXXXXX"));
        if (beside->isValid())
            return beside;
    }
    auto temp = std::make_unique<QTemporaryDir>();
    return temp->isValid() ? std::move(temp) : nullptr;
}

} // namespace

TXlsxRowWriter::TXlsxRowWriter(const QString& fileName, int rowsPerSheet)
    : FBook(std::make_unique<Workbook>()) {
    Workbook& b = *FBook;
    b.FileName = fileName;
    b.RowsPerSheet = rowsPerSheet;
    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists())
        b.Fail(QStringLiteral("文件夹不存在"));
    b.Temp = TempFolder(target, WrittenInPlace(fileName));
    if (!b.Temp)
        b.Fail(QStringLiteral("无法创建临时文件夹"));
    b.BookName = b.Temp->filePath(QStringLiteral("book.xlsx"));
    b.TempDirName = QFile::encodeName(b.Temp->path());
    lxw_workbook_options options{};
    // Rows go to temporary files as they come, not into memory; the files go where the
    // workbook goes.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = b.TempDirName.data();
    options.use_zip64 = LXW_TRUE;
    const QByteArray bookName = QFile::encodeName(b.BookName);
    b.Book = workbook_new_opt(bookName.constData(), &options);
    if (!b.Book)
        b.Fail(QStringLiteral("libxlsxwriter"));
    b.Bold = workbook_add_format(b.Book);
    if (!b.Bold)
        b.Fail(QStringLiteral("libxlsxwriter"));
    format_set_bold(b.Bold);
}

TXlsxRowWriter::~TXlsxRowWriter() {
    if (FBook->Book)
        lxw_workbook_free(FBook->Book);
}

void TXlsxRowWriter::BeginTable(const QString& tableName) {
    FBook->Table = tableName;
    FBook->NewSheet();
}

void TXlsxRowWriter::WriteRow(const TUserRecord& row) {
    Workbook& b = *FBook;
    if (!b.Sheet || b.Row >= static_cast<lxw_row_t>(b.RowsPerSheet))
        b.NewSheet();
    const QStringList values = row.Values();
    for (int c = 0; c < ColumnCount; ++c)
        b.Cell(c, values[c]);
    b.EndRow();
}

void TXlsxRowWriter::Finish() {
    Workbook& b = *FBook;
    if (b.SheetNames.isEmpty())
        b.NewSheet();
    b.EndSheet();
    lxw_workbook* book = std::exchange(b.Book, nullptr);
    b.Check(workbook_close(book)); // frees the workbook whatever it returns
    try {
        CheckWorkbook(b.BookName, b.Counts);
    } catch (const std::runtime_error& e) {
        b.Fail(QString::fromUtf8(e.what()));
    }
    QFile made(b.BookName);
    if (!made.open(QIODevice::ReadOnly))
        b.Fail(made.errorString());
    TFileSink sink(b.FileName);
    while (!made.atEnd()) {
        const QByteArray piece = made.read(1 << 20);
        if (piece.isEmpty())
            b.Fail(made.errorString());
        sink.Write(piece);
    }
    sink.Commit();
    made.close();
    b.Temp.reset();
}
