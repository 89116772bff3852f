#pragma once

#include "ComponentPack/ZoColor.h"
#include "ComponentPack/ZoShellOpen.h"

#include <QLabel>

#include <functional>

class QObject;

// What a link label points at.
enum class TZoLinkType : quint8 { TyURL, TyMail, TyExe, TyFolder };

// Whether link is acceptable for type: a web address contains "HTTP" in any letter
// case, a mail address an at sign; a program must be an existing file, a folder an
// existing folder.
bool ZoLinkAccepted(TZoLinkType type, const QString& link);

// A label that acts as a hyperlink: underlined in FontColor, EnterFontColor without
// underline and a hand cursor while the mouse is over it; a click fires OnClick, then
// opens the link through the shell opener (the desktop unless SetShell gave another).
class TZoLabelLink : public QLabel {
    Q_OBJECT

public:
    explicit TZoLabelLink(QWidget* parent = nullptr);

    const QString& About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }

    TZoLinkType LinkType() const { return FLinkType; }
    // Stores the type, then clears the link if it fails the new type's check.
    void SetLinkType(TZoLinkType value);

    const QString& Link() const { return FLink; }
    // Takes value only when it passes the check for LinkType; otherwise keeps the link.
    void SetLink(const QString& value);

    int FontSize() const { return FFontSize; }
    // Point sizes of 0 and below are ignored.
    void SetFontSize(int value);

    TZoColor FontColor() const { return FFontColor; }
    void SetFontColor(TZoColor value);
    TZoColor EnterFontColor() const { return FEnterFontColor; }
    void SetEnterFontColor(TZoColor value) { FEnterFontColor = value; }

    // The program that opens web links; empty for the desktop's default handler.
    const QString& Browser() const { return FBrowser; }
    void SetBrowser(const QString& value) { FBrowser = value; }

    // nullptr restores the desktop opener. The opener must outlive the label.
    void SetShell(IZoShellOpen* shell);

    // What a click hands to the shell opener for the current link and type.
    TZoShellRequest OpenRequest() const;

    // Fires OnClick, then opens the link.
    virtual void Click();

    std::function<void(QObject* Sender)> OnClick;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColor(TZoColor color);
    void ApplyLook(TZoColor color, bool underline);

    QString FAbout;
    TZoLinkType FLinkType = TZoLinkType::TyURL;
    QString FLink;
    int FFontSize = 0;
    TZoColor FFontColor;
    TZoColor FEnterFontColor;
    QString FBrowser;
    IZoShellOpen* FShell;
    bool FPressed = false;
};
