/*
 * Shows each text in a modal QMessageBox over the owner window, differing by icon and caption.
 */
#include "app/MessageBoxes.h"

#include <QMessageBox>

void TQtMessageBoxes::Error(const QString& text) {
    QMessageBox::critical(FOwner, QStringLiteral("错误"), text);
}

void TQtMessageBoxes::Warning(const QString& text) {
    QMessageBox::warning(FOwner, QStringLiteral("警告"), text);
}

void TQtMessageBoxes::Information(const QString& text) {
    QMessageBox::information(FOwner, QStringLiteral("信息"), text);
}

bool TQtMessageBoxes::Question(const QString& text) {
    // Escape or closing the box picks the No button, so it gives false like No.
    return QMessageBox::question(FOwner, QStringLiteral("询问"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
