#include "ComponentPack/ZoMessagePresenter.h"

#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::StandardButton StandardButtonOf(int code) {
    switch (code) {
    case ZoIdOk:
        return QMessageBox::Ok;
    case ZoIdCancel:
        return QMessageBox::Cancel;
    case ZoIdAbort:
        return QMessageBox::Abort;
    case ZoIdRetry:
    case ZoIdTryAgain:
        return QMessageBox::Retry;
    case ZoIdIgnore:
    case ZoIdContinue:
        return QMessageBox::Ignore;
    case ZoIdYes:
        return QMessageBox::Yes;
    case ZoIdNo:
        return QMessageBox::No;
    case ZoIdHelp:
        return QMessageBox::Help;
    default:
        return QMessageBox::NoButton;
    }
}

void SetIcon(QMessageBox& box, const TZoMessageRequest& request) {
    switch (ZoMessageIcon(request.Flags)) {
    case mbiInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case mbiQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case mbiWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mbiError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mbCustom: {
        QIcon icon = QIcon::fromTheme(request.ResIcon);
        if (icon.isNull())
            icon = QIcon(request.ResIcon);
        if (!icon.isNull())
            box.setIconPixmap(icon.pixmap(32, 32));
        break;
    }
    case mbiNone:
        break;
    }
}

} // namespace

int TZoQtMessagePresenter::ShowMessage(const TZoMessageRequest& request,
                                       const std::function<void()>& onHelp) {
    QMessageBox box(request.Owner.data());
    box.setWindowTitle(request.Caption);
    box.setText(request.Text);
    SetIcon(box, request);

    const QList<int> codes = ZoMessageButtons(request.Flags);
    QList<QPushButton*> buttons;
    QHash<QAbstractButton*, int> codeOf;
    for (const int code : codes) {
        QPushButton* button = box.addButton(StandardButtonOf(code));
        buttons.append(button);
        codeOf.insert(button, code);
        if (code == ZoIdHelp) {
            // Help reports and keeps the box open: cut the button off from the
            // box's own closing handler.
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            QObject::connect(button, &QAbstractButton::clicked, &box, [&onHelp] {
                if (onHelp)
                    onHelp();
            });
        }
    }
    box.setDefaultButton(buttons.at(ZoMessageDefaultIndex(request.Flags)));
    const int escapeCode = ZoMessageEscapeCode(request.Flags);
    box.setEscapeButton(escapeCode ? buttons.at(codes.indexOf(escapeCode)) : nullptr);

    box.exec();
    return codeOf.value(box.clickedButton(), escapeCode);
}

bool TZoQtMessagePresenter::ShowInput(QWidget* owner, const QString& caption, const QString& prompt,
                                      QString& text) {
    QInputDialog dialog(owner);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = dialog.textValue();
    return true;
}
