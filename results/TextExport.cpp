/*
 * Turns user records into GBK text lines and saves lists of them through a row writer. ExportText
 * builds the content in memory, while TTextRowWriter sends each row to a file sink as it comes;
 * both take their lines from ExportLine.
 */
#include "results/TextExport.h"

#include "ComponentPack/ZoCodePage.h"
#include "results/FileSink.h"

#include <QDir>
#include <QFileInfo>

// A record without the wanted field gives an empty line, so lines still match rows.
QString ExportLine(TExportForm form, const TUserRecord& row) {
    switch (form) {
    case TExportForm::BlogAddress:
        return row.URL;
    case TExportForm::EMail:
        return row.EMail;
    default:
        return WholeRowText(row);
    }
}

QByteArray ExportText(TExportForm form, const QList<TUserRecord>& rows) {
    QString text;
    for (const TUserRecord& row : rows)
        text += ExportLine(form, row) + QStringLiteral("\r\n");
    return Zo::ToGbk(text);
}

namespace {

class TTextRowWriter final : public IRowWriter {
public:
    TTextRowWriter(TExportForm form, const QString& fileName) : FForm(form), FSink(fileName) {}
    // Text has no place for table names, so rows of several tables simply follow one another.
    void BeginTable(const QString&) override {}
    void WriteRow(const TUserRecord& row) override {
        FSink.Write(Zo::ToGbk(ExportLine(FForm, row) + QStringLiteral("\r\n")));
    }
    // The sink is committed only here; a writer dropped earlier has not committed its rows.
    void Finish() override { FSink.Commit(); }

private:
    TExportForm FForm;
    TFileSink FSink;
};

} // namespace

std::unique_ptr<IRowWriter> MakeTextRowWriter(TExportForm form, const QString& fileName) {
    return std::make_unique<TTextRowWriter>(form, fileName);
}

bool SaveUserList(const QString& fileName, TExportForm form, const QList<TUserRecord>& rows) {
    // Checked before the writer is made, so nothing is touched in this case.
    if (!QFileInfo(fileName).absoluteDir().exists())
        return false;
    const std::unique_ptr<IRowWriter> writer = MakeRowWriter(form, fileName);
    writer->BeginTable(QString());
    for (const TUserRecord& row : rows)
        writer->WriteRow(row);
    writer->Finish();
    return true;
}
