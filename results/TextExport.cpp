#include "results/TextExport.h"

#include "ComponentPack/ZoCodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

QByteArray ExportText(TExportForm form, const QList<TUserRecord>& rows) {
    QString text;
    for (const TUserRecord& row : rows) {
        switch (form) {
        case TExportForm::BlogAddress:
            text += row.URL;
            break;
        case TExportForm::EMail:
            text += row.EMail;
            break;
        case TExportForm::All:
            text += WholeRowText(row);
            break;
        }
        text += QStringLiteral("\r\n");
    }
    return Zo::ToGbk(text);
}

bool SaveUserList(const QString& fileName, TExportForm form, const QList<TUserRecord>& rows) {
    if (!QFileInfo(fileName).absoluteDir().exists())
        return false;
    const QByteArray content = ExportText(form, rows);
    // Written beside the target and renamed over it, so a failed write never leaves a
    // half-written export in place of the old file. Only where nothing may be created
    // beside it is the file itself written over.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("无法写入文件 \"%1\": %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    return true;
}
