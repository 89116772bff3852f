#pragma once

#include "results/FileSink.h"
#include "results/RowWriter.h"

#include <QStringList>

// One CSV field: a value a spreadsheet would take for a formula (leading =, +, -, @, TAB
// or CR) gets a leading "'"; a value holding a comma, quote, CR or LF is quoted with its
// quotes doubled.
QString CsvField(const QString& value);

// The fields joined by commas, with CR LF, in UTF-8.
QByteArray CsvLine(const QStringList& fields);

// CSV that Excel and WPS open as UTF-8 anywhere: a byte-order mark, a header row
// "用户名,昵称,博客地址,邮箱" (led by "城市" with the table column), CR LF line ends.
class TCsvRowWriter final : public IRowWriter {
public:
    TCsvRowWriter(const QString& fileName, bool withTableColumn);
    void BeginTable(const QString& tableName) override;
    void WriteRow(const TUserRecord& row) override;
    void Finish() override;

private:
    TFileSink FSink;
    bool FWithTableColumn;
    QString FTable;
};
