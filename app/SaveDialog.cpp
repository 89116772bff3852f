#include "app/SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

QString WithDefaultExtension(const QString& fileName, const QString& defaultExt) {
    if (defaultExt.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QLatin1Char('.') + defaultExt;
}

namespace {

// The detail view's size, type and date columns as wide as their texts (a date in the
// system's short form is cut at the default width); the name takes the rest.
void FitDetailColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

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
    FitDetailColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithDefaultExtension(dialog.selectedFiles().constFirst(), request.DefaultExt);
}
