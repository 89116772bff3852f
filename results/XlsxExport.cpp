#include "results/XlsxExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <filesystem>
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

// A cell's text as the workbook holds it: no NUL, a literal "_xHHHH_" with its underscore
// escaped as "_x005F_", and as much of the text as fits the cell limit, escapes included,
// never half a pair.
QString CellText(const QString& text) {
    if (text.size() <= CellTextLimit && !text.contains(QLatin1Char('_')) &&
        !text.contains(QChar(0)))
        return text;
    const QString plain = QString(text).remove(QChar(0));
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
    for (const QChar c : wanted)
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
    QString TempName; // removed unless renamed over the target
    int RowsPerSheet;
    lxw_workbook* Book = nullptr;
    lxw_format* Bold = nullptr;
    lxw_worksheet* Sheet = nullptr;
    QString Table;
    QStringList SheetNames;
    lxw_row_t Row = 0;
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
        Row = 0;
        Widths = {};
        static const QString header[ColumnCount] = {
            QStringLiteral("用户名"), QStringLiteral("昵称"), QStringLiteral("博客地址"),
            QStringLiteral("邮箱")};
        for (int c = 0; c < ColumnCount; ++c)
            Cell(c, header[c], Bold);
        worksheet_freeze_panes(Sheet, 1, 0);
        Row = 1;
    }
};

TXlsxRowWriter::TXlsxRowWriter(const QString& fileName, int rowsPerSheet)
    : FBook(std::make_unique<Workbook>()) {
    Workbook& b = *FBook;
    b.FileName = fileName;
    b.RowsPerSheet = rowsPerSheet;
    // libxlsxwriter writes the whole file at close; it goes beside the target under a
    // name of its own (created by libxlsxwriter, so it gets the usual permissions) and is
    // renamed over the target once complete.
    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists())
        b.Fail(QStringLiteral("文件夹不存在"));
    do {
        b.TempName = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                     QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                               QLatin1Char('0'));
    } while (QFile::exists(b.TempName));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray tempName = QFile::encodeName(b.TempName);
    b.Book = workbook_new_opt(tempName.constData(), &options);
    if (!b.Book)
        b.Fail(QStringLiteral("libxlsxwriter"));
    b.Bold = workbook_add_format(b.Book);
    format_set_bold(b.Bold);
}

TXlsxRowWriter::~TXlsxRowWriter() {
    if (FBook->Book)
        lxw_workbook_free(FBook->Book);
    if (!FBook->TempName.isEmpty())
        QFile::remove(FBook->TempName);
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
    ++b.Row;
}

void TXlsxRowWriter::Finish() {
    Workbook& b = *FBook;
    if (b.SheetNames.isEmpty())
        b.NewSheet();
    b.EndSheet();
    lxw_workbook* book = std::exchange(b.Book, nullptr);
    b.Check(workbook_close(book)); // frees the workbook whatever it returns
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(b.TempName.toStdU16String()),
                            std::filesystem::path(b.FileName.toStdU16String()), error);
    if (error)
        b.Fail(QString::fromStdString(error.message()));
    b.TempName.clear();
}
