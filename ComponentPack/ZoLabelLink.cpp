/*
 * Styles a label as a link, checks its target by type and turns a left click into a shell request.
 * SetLink and SetLinkType share ZoLinkAccepted, which tests a link when it is stored or the type
 * changes, not again at the click. The mouse handlers recognise a click and call Click, which
 * passes the result of OpenRequest to FShell. Entering and leaving swap the two looks through
 * ApplyLook.
 */
#include "ComponentPack/ZoLabelLink.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

bool ZoLinkAccepted(TZoLinkType type, const QString& link) {
    switch (type) {
    case TZoLinkType::TyURL:
        return link.toUpper().contains(u"HTTP"_s);
    case TZoLinkType::TyMail:
        return link.contains(u'@');
    case TZoLinkType::TyExe:
        return !link.isEmpty() && QFileInfo(link).isFile();
    case TZoLinkType::TyFolder:
        return !link.isEmpty() && QFileInfo(link).isDir();
    }
    return false;
}

TZoLabelLink::TZoLabelLink(QWidget* parent)
    : QLabel(parent), FAbout(u"关于."_s), FLink(u"https://quillon.example.com/"_s),
      FFontColor(0xFF8000), FEnterFontColor(0x740BF4), FShell(&ZoDesktopShellOpen()) {
    // QFontInfo reports the size in use, where the font itself gives -1 if its size was set in
    // pixels.
    FFontSize = QFontInfo(font()).pointSize();
    ApplyLook(FFontColor, true);
}

// Set the type before the link: a mail address given while the type is still TyURL is ignored
// unless it contains HTTP, and a web link without an at sign is cleared on the switch to TyMail.
void TZoLabelLink::SetLinkType(TZoLinkType value) {
    FLinkType = value;
    if (!ZoLinkAccepted(FLinkType, FLink))
        FLink.clear();
}

void TZoLabelLink::SetLink(const QString& value) {
    if (ZoLinkAccepted(FLinkType, value))
        FLink = value;
}

void TZoLabelLink::SetFontSize(int value) {
    if (value <= 0)
        return;
    FFontSize = value;
    QFont changed = font();
    changed.setPointSize(value);
    setFont(changed);
}

void TZoLabelLink::SetFontColor(TZoColor value) {
    FFontColor = value;
    ApplyColor(value);
}

void TZoLabelLink::SetShell(IZoShellOpen* shell) {
    FShell = shell ? shell : &ZoDesktopShellOpen();
}

TZoShellRequest TZoLabelLink::OpenRequest() const {
    switch (FLinkType) {
    case TZoLinkType::TyURL:
        if (!FBrowser.isEmpty())
            return {FBrowser, {FLink}, {}, TZoShowCommand::Maximized};
        return {FLink, {}, {}, TZoShowCommand::Maximized};
    case TZoLinkType::TyMail:
        // The desktop's mail handler, wherever a named browser program may be missing.
        return {u"mailto:"_s + FLink, {}, {}, TZoShowCommand::Normal};
    case TZoLinkType::TyExe:
        // The program's own folder goes along with it: /opt/tools/run gives /opt/tools.
        return {FLink, {}, QFileInfo(FLink).absolutePath(), TZoShowCommand::Normal};
    case TZoLinkType::TyFolder:
        return {FLink, {}, {}, TZoShowCommand::Normal};
    }
    return {};
}

void TZoLabelLink::Click() {
    // The handler runs before the link is read, so a link it sets or clears already counts for
    // this click.
    if (OnClick)
        OnClick(this);
    // A target that cannot be opened has no visible effect.
    if (!FLink.isEmpty())
        FShell->Open(OpenRequest());
}

void TZoLabelLink::ApplyColor(TZoColor color) {
    QPalette changed = palette();
    changed.setColor(QPalette::WindowText, ZoColorToQColor(color, changed));
    setPalette(changed);
}

void TZoLabelLink::ApplyLook(TZoColor color, bool underline) {
    ApplyColor(color);
    QFont look = font();
    look.setUnderline(underline);
    setFont(look);
}

void TZoLabelLink::enterEvent(QEnterEvent* event) {
    ApplyLook(FEnterFontColor, false);
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void TZoLabelLink::leaveEvent(QEvent* event) {
    ApplyLook(FFontColor, true);
    unsetCursor();
    QLabel::leaveEvent(event);
}

void TZoLabelLink::mousePressEvent(QMouseEvent* event) {
    // Pressing another button before the release cancels the pending click.
    FPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TZoLabelLink::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press, even when the mouse has left it, so
    // dragging off the label before letting go gives no click.
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Click();
}
