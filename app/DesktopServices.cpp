/*
 * Passes both calls straight to Qt, which needs a running QGuiApplication, and reports no failure.
 */
#include "app/DesktopServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

void TQtDesktopServices::SetClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void TQtDesktopServices::OpenAddress(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}
