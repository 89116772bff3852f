/*
 * Opens the style sheet resource before touching the application, so a failure leaves the look as
 * it was. On success it sets the Fusion style, the dark palette and the sheet, in that order.
 */
#include "app/CarbonStyle.h"

#include "ComponentPack/ZoDialog.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void InitCarbonResource() {
    Q_INIT_RESOURCE(quillon);
}

namespace {

QPalette CarbonPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2D, 0x31);
    const QColor base(0x1F, 0x21, 0x24);
    const QColor text(0xE3, 0xE5, 0xE8);
    const QColor disabled(0x7A, 0x7F, 0x87);
    // Without a colour group setColor fills the active, inactive and disabled groups alike, so the
    // disabled overrides at the end must come after these.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x24, 0x26, 0x2A));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3D, 0x42));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4A, 0x4E, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x49));
    p.setColor(QPalette::Mid, QColor(0x1B, 0x1C, 0x1F));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1B));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3D, 0x4F, 0x66));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3D, 0x42));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, QColor(0x6F, 0xA8, 0xE8));
    p.setColor(QPalette::PlaceholderText, disabled);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x35, 0x38, 0x3D));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return p;
}

} // namespace

bool ApplyCarbonStyle(QApplication& app, TZoMessageBox& box, const QString& resource) {
    InitCarbonResource();
    QFile sheet(resource);
    if (!sheet.open(QIODevice::ReadOnly)) {
        box.MbErrorDlg(QStringLiteral("找不到界面样式 \"Carbon\"."));
        return false;
    }
    // create returns null when the style is not available; the current style then stays and the
    // palette and sheet still apply.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Follows setStyle because switching the style can reset the application's palette.
    QApplication::setPalette(CarbonPalette());
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}
