#pragma once

#include "ComponentPack/ZoMessageFlags.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// One box to show: everything the platform's message box call is given.
struct TZoMessageRequest {
    QPointer<QWidget> Owner;
    QString Text;
    QString Caption;
    // Style flags: buttons, icon, default button, Help, and the user-icon flag.
    uint32_t Flags = 0;
    // With the user-icon flag: the icon's resource name (a Qt resource path, a file or
    // a theme icon name).
    QString ResIcon;
};

// How boxes reach the user. The message box shows every box through one of these, so
// tests can answer boxes without a person.
class IZoMessagePresenter {
public:
    virtual ~IZoMessagePresenter() = default;

    // Shows one modal box and returns the pressed button's code (ZoIdOk, ZoIdYes, ...),
    // 0 when no box could be shown. onHelp, when set, is called for each press of the
    // Help button; the box stays open.
    virtual int ShowMessage(const TZoMessageRequest& request,
                            const std::function<void()>& onHelp) = 0;
    // Shows the one-line input box with text as its initial text. On confirmation,
    // text takes the edited text and the result is true; otherwise text is untouched.
    virtual bool ShowInput(QWidget* owner, const QString& caption, const QString& prompt,
                           QString& text) = 0;

protected:
    IZoMessagePresenter() = default;
    IZoMessagePresenter(const IZoMessagePresenter&) = default;
    IZoMessagePresenter& operator=(const IZoMessagePresenter&) = default;
};

// Real modal boxes: QMessageBox and QInputDialog.
class TZoQtMessagePresenter : public IZoMessagePresenter {
public:
    int ShowMessage(const TZoMessageRequest& request, const std::function<void()>& onHelp) override;
    bool ShowInput(QWidget* owner, const QString& caption, const QString& prompt,
                   QString& text) override;
};
