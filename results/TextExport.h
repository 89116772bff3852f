#pragma once

#include "search/UserRecord.h"

#include <QList>
#include <QString>

// The three export forms, numbered as the save menu's item tags.
enum class TExportForm { BlogAddress = 0, EMail = 1, All = 2 };

// Writes one line per row (GBK, "?" for characters GBK lacks, CR LF after every line) in
// one write, replacing the file: through a new file renamed over it, or, where the folder
// allows no new file, in place. Returns false without writing when the file's folder does
// not exist; throws std::runtime_error when the file cannot be written.
bool SaveUserList(const QString& fileName, TExportForm form, const QList<TUserRecord>& rows);

// The file content SaveUserList writes.
QByteArray ExportText(TExportForm form, const QList<TUserRecord>& rows);
