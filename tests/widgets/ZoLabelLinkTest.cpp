/*
 * Tests the link label and the desktop opener behind it. The first half sets types and addresses
 * and checks what the label keeps, how it looks and which request a click sends to a recording
 * shell. The second half uses the real opener: addresses are caught by a URL guard, and programs
 * are replaced by a small script that records how it was started. An address is judged by the
 * current link type, so the tests set the type before the link.
 */
#include "ComponentPack/ZoLabelLink.h"
#include "tests/QtPrinters.h"
#include "tests/widgets/RecordingShell.h"
#include "tests/widgets/UrlGuard.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The address a new label starts with; several tests rely on it being a valid web link but neither
// a folder nor a mail address.
const QString DefaultLink = u"https://quillon.example.com/"_s;

// A folder with one file "tool.sh" and one subfolder "docs".
class LinkFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // Opening for writing creates the file, and it stays empty. QFile gives it no execute
        // permission, yet the check accepts it as a program, so being a file is enough.
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir(FDir.path()).mkdir(u"docs"_s));
    }
    QString File() const { return FDir.filePath(u"tool.sh"_s); }
    QString Folder() const { return FDir.filePath(u"docs"_s); }
    // Nothing creates this path, so it stands for a target that does not exist.
    QString Missing() const { return FDir.filePath(u"absent"_s); }

    QTemporaryDir FDir;
};

// The event goes straight to the widget, so a point outside it still arrives and the label itself
// must reject it.
void Click(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(at);
    const QPointF global(widget.mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

QColor TextColour(const QWidget& widget) {
    return widget.palette().color(QPalette::WindowText);
}

} // namespace

TEST(ZoLabelLink, StartsAsAnUnderlinedWebLink) {
    TZoLabelLink link;
    EXPECT_EQ(link.About(), u"关于."_s);
    EXPECT_EQ(link.LinkType(), TZoLinkType::TyURL);
    EXPECT_EQ(link.Link(), DefaultLink);
    EXPECT_EQ(link.FontColor(), 0xFF8000);
    EXPECT_EQ(link.EnterFontColor(), 0x740BF4);
    EXPECT_TRUE(link.Browser().isEmpty());
    // Compared through QFontInfo, which gives the size actually in use even when the font was set
    // in pixels.
    EXPECT_EQ(link.FontSize(), QFontInfo(link.font()).pointSize());
    EXPECT_TRUE(link.font().underline());
    // 0xFF8000 keeps blue in the high byte, so it becomes red 00, green 80, blue FF.
    EXPECT_EQ(TextColour(link), QColor(0x00, 0x80, 0xFF));
}

TEST_F(LinkFiles, CheckAcceptsOnlyWhatTheTypeNames) {
    struct Case {
        TZoLinkType type;
        QString link;
        bool accepted;
    };
    // A web link needs "http" somewhere in any letter case, which is why "see hTtP somewhere"
    // passes and "htp" does not. A mail link needs an @. Programs and folders must exist and be of
    // the right kind.
    const std::vector<Case> cases = {
        {TZoLinkType::TyURL, u"https://quillon.example.com/"_s, true},
        {TZoLinkType::TyURL, u"see hTtP somewhere"_s, true},
        {TZoLinkType::TyURL, u"ftp://quillon.example.com/"_s, false},
        {TZoLinkType::TyURL, u"htp://quillon.example.com/"_s, false},
        {TZoLinkType::TyURL, {}, false},
        {TZoLinkType::TyMail, u"quillon@example.com"_s, true},
        {TZoLinkType::TyMail, u"quillon.example.com"_s, false},
        {TZoLinkType::TyExe, File(), true},
        {TZoLinkType::TyExe, Folder(), false},
        {TZoLinkType::TyExe, Missing(), false},
        {TZoLinkType::TyExe, {}, false},
        {TZoLinkType::TyFolder, Folder(), true},
        {TZoLinkType::TyFolder, File(), false},
        {TZoLinkType::TyFolder, Missing(), false},
        {TZoLinkType::TyFolder, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString() + " as type " + std::to_string(int(c.type)));
        EXPECT_EQ(ZoLinkAccepted(c.type, c.link), c.accepted);
        TZoLabelLink link;
        link.SetLinkType(c.type);
        // Read after the type change, which may already have cleared the default link; a rejected
        // link has to leave exactly this value.
        const QString before = link.Link();
        link.SetLink(c.link);
        EXPECT_EQ(link.Link(), c.accepted ? c.link : before);
    }
}

TEST_F(LinkFiles, RejectedLinkKeepsThePreviousOne) {
    TZoLabelLink link;
    link.SetLink(u"http://first.example.com/"_s);
    link.SetLink(u"www.example.com"_s);
    EXPECT_EQ(link.Link(), u"http://first.example.com/"_s);
}

TEST_F(LinkFiles, TypeChangeClearsOnlyALinkTheNewTypeRejects) {
    struct Case {
        TZoLinkType from;
        QString link;
        TZoLinkType to;
        bool kept;
    };
    const std::vector<Case> cases = {
        {TZoLinkType::TyURL, DefaultLink, TZoLinkType::TyFolder, false},
        {TZoLinkType::TyURL, DefaultLink, TZoLinkType::TyMail, false},
        {TZoLinkType::TyURL, u"http://me@example.com"_s, TZoLinkType::TyMail, true},
        {TZoLinkType::TyFolder, Folder(), TZoLinkType::TyURL, false},
        {TZoLinkType::TyFolder, Folder(), TZoLinkType::TyExe, false},
        {TZoLinkType::TyExe, File(), TZoLinkType::TyFolder, false},
        {TZoLinkType::TyMail, u"a@b"_s, TZoLinkType::TyMail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        TZoLabelLink link;
        link.SetLinkType(c.from);
        link.SetLink(c.link);
        // Confirms that the starting link was accepted, or a cleared link afterwards would say
        // nothing.
        ASSERT_EQ(link.Link(), c.link);
        link.SetLinkType(c.to);
        EXPECT_EQ(link.LinkType(), c.to);
        EXPECT_EQ(link.Link(), c.kept ? c.link : QString());
    }
}

TEST(ZoLabelLink, FontSizeTakesOnlyPositiveValues) {
    TZoLabelLink link;
    link.SetFontSize(14);
    EXPECT_EQ(link.FontSize(), 14);
    EXPECT_EQ(link.font().pointSize(), 14);
    // Neither value is a valid point size for QFont, so both the property and the font must keep
    // 14.
    for (const int ignored : {0, -3}) {
        link.SetFontSize(ignored);
        EXPECT_EQ(link.FontSize(), 14);
        EXPECT_EQ(link.font().pointSize(), 14);
    }
}

TEST(ZoLabelLink, HoverSwapsColourUnderlineAndCursor) {
    QWidget window;
    // The window owns the label and deletes it. The parent also supplies the cursor that shows
    // once the label has none of its own.
    TZoLabelLink& link = *new TZoLabelLink(&window);
    link.SetFontColor(0x0000FF);      // red
    link.SetEnterFontColor(0x00FF00); // green
    EXPECT_EQ(TextColour(link), QColor(Qt::red));

    // The three points are the local, scene and global positions.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(TextColour(link), QColor(Qt::green));
    EXPECT_FALSE(link.font().underline());
    // The attribute tells whether the label has set a cursor itself, which the shape alone cannot
    // show.
    EXPECT_TRUE(link.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_EQ(TextColour(link), QColor(Qt::red));
    EXPECT_TRUE(link.font().underline());
    // Leaving must unset the cursor rather than set an arrow, so the label follows its parent
    // again.
    EXPECT_FALSE(link.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(link.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(LinkFiles, ClickOpensWhatTheTypeAsks) {
    struct Case {
        TZoLinkType type;
        QString link;
        QString browser;
        TZoShellRequest expected;
    };
    // Without a browser the web address itself is opened; with one, the browser is the file and
    // the address its single argument. Mail ignores the browser and gains "mailto:". A program
    // starts in the folder that holds it. Web links alone ask for a maximized window.
    const std::vector<Case> cases = {
        {TZoLinkType::TyURL, DefaultLink, {}, {DefaultLink, {}, {}, TZoShowCommand::Maximized}},
        {TZoLinkType::TyURL,
         DefaultLink,
         u"/opt/web/browser"_s,
         {u"/opt/web/browser"_s, {DefaultLink}, {}, TZoShowCommand::Maximized}},
        {TZoLinkType::TyMail,
         u"quillon@example.com"_s,
         u"/opt/web/browser"_s,
         {u"mailto:quillon@example.com"_s, {}, {}, TZoShowCommand::Normal}},
        {TZoLinkType::TyExe, File(), {}, {File(), {}, FDir.path(), TZoShowCommand::Normal}},
        {TZoLinkType::TyFolder, Folder(), {}, {Folder(), {}, {}, TZoShowCommand::Normal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        RecordingShell shell;
        TZoLabelLink link;
        link.SetShell(&shell);
        // The type comes first because SetLink checks against it; the other way round, a mail
        // address would be refused as a web link.
        link.SetLinkType(c.type);
        link.SetLink(c.link);
        link.SetBrowser(c.browser);
        link.Click();
        ASSERT_EQ(shell.Requests.size(), 1u);
        EXPECT_EQ(shell.Requests.front(), c.expected);
    }
}

TEST(ZoLabelLink, MouseClickFiresOnClickBeforeOpening) {
    UrlGuard guard;
    RecordingShell shell;
    std::vector<std::string> steps;
    // Both callbacks write to the same list, which makes their order visible.
    shell.OnOpen = [&] { steps.push_back("open"); };
    TZoLabelLink link;
    link.setText(u"Quillon 主页"_s);
    // The label is never shown, so it needs a size of its own: (5, 5) lies inside 80 x 16 and
    // (200, 5) outside.
    link.resize(80, 16);
    link.SetShell(&shell);
    QObject* sender = nullptr;
    link.OnClick = [&](QObject* from) {
        sender = from;
        steps.push_back("click");
    };

    Click(link, QPoint(5, 5));
    EXPECT_EQ(steps, (std::vector<std::string>{"click", "open"}));
    EXPECT_EQ(sender, &link);
    ASSERT_EQ(shell.Requests.size(), 1u);
    EXPECT_EQ(shell.Requests.front().File, DefaultLink);

    // Released off the label or with another button: no click.
    Click(link, QPoint(200, 5));
    Click(link, QPoint(5, 5), Qt::RightButton);
    // Still the one request from the first click.
    EXPECT_EQ(shell.Requests.size(), 1u);
    EXPECT_TRUE(guard.Taken().isEmpty());
}

TEST(ZoLabelLink, EmptyLinkOpensNothing) {
    RecordingShell shell;
    TZoLabelLink link;
    link.SetShell(&shell);
    // Changing the type is the way to an empty link here, since SetLink refuses an empty address.
    link.SetLinkType(TZoLinkType::TyFolder); // the default web link is no folder
    int clicks = 0;
    link.OnClick = [&](QObject*) { ++clicks; };
    link.Click();
    // The click event fires even though there is nothing to open.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(shell.Requests.empty());
}

// The desktop opener, with every address it hands to the desktop caught by the guard.
TEST(ZoDesktopShellOpen, HandsAddressesToTheDesktop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UrlGuard guard;
    TZoDesktopShellOpen shell;
    EXPECT_TRUE(shell.Open({DefaultLink, {}, {}, TZoShowCommand::Maximized}));
    EXPECT_TRUE(shell.Open({u"mailto:quillon@example.com"_s, {}, {}, TZoShowCommand::Normal}));
    EXPECT_TRUE(shell.Open({dir.path(), {}, {}, TZoShowCommand::Normal}));
    // A request without a file is refused and must not reach the desktop either, so three
    // addresses are expected below.
    EXPECT_FALSE(shell.Open({}));
    ASSERT_EQ(guard.Taken().size(), 3);
    EXPECT_EQ(guard.Taken()[0], QUrl(DefaultLink));
    EXPECT_EQ(guard.Taken()[1], QUrl(u"mailto:quillon@example.com"_s));
    // A plain path has to arrive as a file address.
    EXPECT_EQ(guard.Taken()[2], QUrl::fromLocalFile(dir.path()));
}

namespace {

// A stand-in program that writes its argument count, arguments and working folder.
QString WriteRecorder(const QTemporaryDir& dir) {
    const QString path = dir.filePath(u"recorder.sh"_s);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The script writes to a temporary name and renames it when done, so out.txt never appears
    // half written. The paths are quoted, which lets the folder name contain spaces.
    script.write("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; } > \"" +
                 dir.filePath(u"out.tmp"_s).toUtf8() + "\"\nmv \"" +
                 dir.filePath(u"out.tmp"_s).toUtf8() + "\" \"" +
                 dir.filePath(u"out.txt"_s).toUtf8() + "\"\n");
    // Closed before use, because Linux refuses to run a file that is still open for writing.
    script.close();
    // A new file has no execute permission, and without it the script could not be started.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The started program runs on its own, so this polls for its file every 20 ms for up to 10 s. It
// returns an empty list if none appears, which the callers catch by the line count. Skipping empty
// parts drops the piece after the last newline.
QStringList WaitForRecord(const QTemporaryDir& dir) {
    QFile out(dir.filePath(u"out.txt"_s));
    const QDeadlineTimer deadline(10000);
    while (!out.exists() && !deadline.hasExpired())
        QThread::msleep(20);
    if (!out.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(out.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(ZoDesktopShellOpen, NamedBrowserGetsTheLinkAsOneArgument) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recorder = WriteRecorder(dir);
    ASSERT_FALSE(recorder.isEmpty());
    UrlGuard guard;
    TZoLabelLink link;
    // Quotes, a space and something that looks like an option: a command line built as one string
    // would split this into several arguments.
    const QString tricky = u"http://a.example.com/?q=\"x y\" --new-window"_s;
    link.SetLink(tricky);
    link.SetBrowser(recorder);
    // No shell is set, so the click goes through the label's own desktop opener.
    link.Click();
    const QStringList record = WaitForRecord(dir);
    // Three lines: the argument count, the one argument and the working folder.
    ASSERT_EQ(record.size(), 3) << record.join(u'|').toStdString();
    EXPECT_EQ(record[0], u"1"_s);
    EXPECT_EQ(record[1], tricky);
    EXPECT_TRUE(guard.Taken().isEmpty());
}

TEST(ZoDesktopShellOpen, ProgramLinkStartsInItsOwnFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recorder = WriteRecorder(dir);
    ASSERT_FALSE(recorder.isEmpty());
    TZoLabelLink link;
    link.SetLinkType(TZoLinkType::TyExe);
    link.SetLink(recorder);
    link.Click();
    const QStringList record = WaitForRecord(dir);
    // Two lines, as there is no argument between the count and the folder.
    ASSERT_EQ(record.size(), 2) << record.join(u'|').toStdString();
    EXPECT_EQ(record[0], u"0"_s);
    // Compared in canonical form because pwd may print the folder with symbolic links resolved.
    EXPECT_EQ(QDir(record[1]).canonicalPath(), QDir(dir.path()).canonicalPath());
}
