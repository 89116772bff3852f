#pragma once

#include "results/RowWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes the rows in the form to the file, replacing it: the text forms one line per row
// (GBK, "?" for characters GBK lacks, CR LF after every line), CSV and workbooks as their
// writers do. Returns false without writing when the file's folder does not exist; throws
// std::runtime_error when the file cannot be written.
bool SaveUserList(const QString& fileName, TExportForm form, const QList<TUserRecord>& rows);

// The file content SaveUserList writes in a text form.
QByteArray ExportText(TExportForm form, const QList<TUserRecord>& rows);

// One line of a text form, without its line end.
QString ExportLine(TExportForm form, const TUserRecord& row);

// Streams a text form into a file.
std::unique_ptr<IRowWriter> MakeTextRowWriter(TExportForm form, const QString& fileName);
