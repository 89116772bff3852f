#pragma once

#include "search/UserRecord.h"

#include <QString>

#include <memory>

// The export forms, numbered as the save menu's item tags.
enum class TExportForm { BlogAddress = 0, EMail = 1, All = 2, Csv = 3, Workbook = 4 };

// Where exported rows go: table after table, row after row, then Finish. The target file
// is untouched until Finish puts the new one in its place; a writer dropped unfinished
// leaves nothing behind. Errors throw std::runtime_error with the message to show.
class IRowWriter {
public:
    virtual ~IRowWriter() = default;
    // The rows after this come from the named table (a city); the list's rows have none.
    virtual void BeginTable(const QString& tableName) = 0;
    virtual void WriteRow(const TUserRecord& row) = 0;
    virtual void Finish() = 0;
};

// A writer of the form into the file. withTableColumn: the rows of several tables go into
// one CSV, which then leads each line with its table's name.
std::unique_ptr<IRowWriter> MakeRowWriter(TExportForm form, const QString& fileName,
                                          bool withTableColumn = false);

// "无法写入文件 "<file>": <reason>"
QString CannotWriteText(const QString& fileName, const QString& reason);
