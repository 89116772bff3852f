#pragma once

#include <QList>
#include <QString>

// What a worksheet holds: the rows with at least one cell, and the cells (an empty value
// makes none).
struct TSheetCounts {
    qint64 Rows = 0;
    qint64 Cells = 0;
};

// Reads a finished workbook back and throws std::runtime_error (the reason, in Chinese)
// unless every part of it unpacks to its recorded size and checksum, every XML part is
// whole and well formed, and worksheet n holds exactly what sheets[n - 1] counts.
// libxlsxwriter does not check its writes to its temporary files, so a full disk or a
// file size limit would otherwise go unnoticed and leave a damaged workbook.
void CheckWorkbook(const QString& fileName, const QList<TSheetCounts>& sheets);
