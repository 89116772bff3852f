#include "results/RowWriter.h"

#include "results/CsvExport.h"
#include "results/TextExport.h"
#include "results/XlsxExport.h"

std::unique_ptr<IRowWriter> MakeRowWriter(TExportForm form, const QString& fileName,
                                          bool withTableColumn) {
    switch (form) {
    case TExportForm::Csv:
        return std::make_unique<TCsvRowWriter>(fileName, withTableColumn);
    case TExportForm::Workbook:
        return std::make_unique<TXlsxRowWriter>(fileName);
    default:
        return MakeTextRowWriter(form, fileName);
    }
}

QString CannotWriteText(const QString& fileName, const QString& reason) {
    return QStringLiteral("无法写入文件 \"%1\": %2").arg(fileName, reason);
}
