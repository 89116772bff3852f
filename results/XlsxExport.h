#pragma once

#include "results/RowWriter.h"

#include <QStringList>

#include <memory>

// An Excel workbook: per table a sheet whose header row is bold and frozen, every cell a
// string (never a formula), columns as wide as their text. Rows are streamed: a sheet
// holds at most rowsPerSheet rows (Excel's limit by default) and a longer table goes on
// in a further sheet.
class TXlsxRowWriter final : public IRowWriter {
public:
    explicit TXlsxRowWriter(const QString& fileName, int rowsPerSheet = 1048576);
    ~TXlsxRowWriter() override;
    void BeginTable(const QString& tableName) override;
    void WriteRow(const TUserRecord& row) override;
    void Finish() override;

private:
    struct Workbook;
    std::unique_ptr<Workbook> FBook;
};

// A sheet name Excel takes for the wanted one, different from every name in `taken`
// (compared as Excel does, ignoring case): at most 31 characters, none of []:*?/\ or
// control characters (each becomes "_"), no apostrophe at either end, not "History".
// Where it is taken, " (2)", " (3)", ... is added.
QString UniqueSheetName(const QString& wanted, const QStringList& taken);
