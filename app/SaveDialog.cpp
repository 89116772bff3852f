#include "app/SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>

QString WithDefaultExtension(const QString& fileName, const QString& defaultExt) {
    if (defaultExt.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QLatin1Char('.') + defaultExt;
}

std::optional<QString> TQtSaveDialog::Execute(QWidget* owner, const TSaveDialogRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(request.FilterDescription + QStringLiteral(" (") + request.FilterPattern +
                         QLatin1Char(')'));
    dialog.setDefaultSuffix(request.DefaultExt);
    if (!request.InitialDir.isEmpty())
        dialog.setDirectory(request.InitialDir);
    dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithDefaultExtension(dialog.selectedFiles().constFirst(), request.DefaultExt);
}
