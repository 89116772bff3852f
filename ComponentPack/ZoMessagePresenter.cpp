/*
 * Shows message and input boxes with Qt's modal dialogs. ShowMessage decodes the request's flags
 * into button codes, an icon, a default button and an escape code, builds a QMessageBox from them,
 * runs it and translates the clicked button back into its code. A subclass of QMessageBox blocks
 * Escape and the close button when there is no Cancel to answer with. ShowInput runs a
 * QInputDialog and hands the text back only on confirmation.
 */
#include "ComponentPack/ZoMessagePresenter.h"

#include <QCloseEvent>
#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Title and close button only: a box is neither minimised nor maximised, and the window
// system is told so rather than left to its own defaults.
constexpr Qt::WindowFlags BoxWindowFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                           Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// A box that only a pressed button closes when it has no Cancel: Escape and the close
// button would otherwise answer with a button nobody pressed.
class TZoQtMessageBox final : public QMessageBox {
public:
    TZoQtMessageBox(QWidget* owner, bool dismissable)
        : QMessageBox(owner), FDismissable(dismissable) {
        setWindowFlags(BoxWindowFlags);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Accepting the event without calling the base class uses up the key, so the box stays
        // open and the key does not travel on to a parent widget.
        if (!FDismissable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (!FDismissable) {
            // An ignored close event tells Qt to leave the window open.
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool FDismissable;
};

// The mapping loses information: Retry and Try Again share one Qt button, as do Ignore and
// Continue. The answer therefore cannot be read back from the standard button, and ShowMessage
// keeps its own table of codes. No single button set contains both codes of a pair.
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
        // The name is tried as a theme icon first and then as a file or resource path. If both
        // give a null icon, the box is shown without one.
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
    const int escapeCode = ZoMessageEscapeCode(request.Flags);
    // An escape code of 0 means there is no Cancel, which makes the box close by its buttons only.
    TZoQtMessageBox box(request.Owner.data(), escapeCode != 0);
    box.setWindowTitle(request.Caption);
    box.setText(request.Text);
    SetIcon(box, request);

    const QList<int> codes = ZoMessageButtons(request.Flags);
    // This list runs parallel to codes, so an index into one is valid for the other. Qt may
    // arrange the buttons differently on screen, which does not affect these indexes.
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
            // onHelp is captured by reference, which holds because the box and its connections are
            // gone before this function returns.
            QObject::connect(button, &QAbstractButton::clicked, &box, [&onHelp] {
                if (onHelp)
                    onHelp();
            });
        }
    }
    box.setDefaultButton(buttons.at(ZoMessageDefaultIndex(request.Flags)));
    // A nonzero escape code is in codes by construction, so indexOf finds it. For OK/Cancel the
    // codes are {1, 2}, the escape code is 2, and the button at index 1 becomes the escape button.
    if (escapeCode)
        box.setEscapeButton(buttons.at(codes.indexOf(escapeCode)));

    box.exec();
    // Looking up by button pointer tells Try Again (10) from Retry (4). If the box ended without a
    // clicked button, the result is the escape code, which is 0 when there is no Cancel.
    return codeOf.value(box.clickedButton(), escapeCode);
}

bool TZoQtMessagePresenter::ShowInput(QWidget* owner, const QString& caption, const QString& prompt,
                                      QString& text) {
    QInputDialog dialog(owner, BoxWindowFlags);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    // text is both input and output, so it must not be assigned before the dialog is accepted.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = dialog.textValue();
    return true;
}
