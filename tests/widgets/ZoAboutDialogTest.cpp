/*
 * Tests the about dialog through real windows: its defaults, layout, reuse of controls, link,
 * picture, animation and sound. Most tests use the AboutWithPicture fixture, set properties, and
 * let ShowThenClose run checks while the modal window is open. Properties are set before a show
 * and compared with the controls during or after it. The window and its controls outlive the
 * close, so tests can compare them across two shows. A recording shell and a URL guard keep link
 * clicks away from the desktop.
 */
#include "ComponentPack/ZoAboutDialog.h"
#include "ComponentPack/ZoLabelLink.h"
#include "ComponentPack/ZoLabelText.h"
#include "ComponentPack/ZoPictureKind.h"
#include "tests/QtPrinters.h"
#include "tests/widgets/AboutDialogProbe.h"
#include "tests/widgets/RecordingShell.h"
#include "tests/widgets/UrlGuard.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Saves a plain dark blue picture in the given format, writing through a buffer into bytes. A
// failed save marks the test as failed but still returns, so the caller goes on with whatever was
// written.
QByteArray Encoded(QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Qt writes no GIF: a 5 x 3 picture of two frames that loops forever, byte by byte.
QByteArray TwoFrameGif() {
    // Written once and appended twice below, which gives the two frames that the movie test
    // counts.
    const QByteArray frame = QByteArray::fromHex("21f904000a000000"     // 0.1 s a frame
                                                 "2c000000000500030000" // image descriptor
                                                 "0209"                 // LZW, code size 2
                                                 "0408102040800001a200");
    return QByteArray::fromHex("474946383961" // signature
                               "05000300800000ff0000000000"
                               "21ff0b4e45545343415045322e300301000000") + // loop forever
           frame +
           frame + QByteArray::fromHex("3b");
}

// Sends press and release straight to the widget, so the handlers have run by the time this
// returns and no real mouse is needed.
void Click(QWidget& widget) {
    const QPointF at(2, 2);
    const QPointF global(widget.mapToGlobal(QPoint(2, 2)));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The buttons still held are given as none, since a release event describes the state after
    // the button went up.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// The program's About instance in its shape: picture and link, 188 x 0 base size.
class AboutWithPicture : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so changes to FDialog do not carry over.
    void SetUp() override {
        FDialog.SetOptions(aoImage | aoWebLink);
        FDialog.SetWidth(188);
        FDialog.SetHeight(0);
        // With the base size above, this picture leads to a window of 376 x 205.
        FDialog.SetImage(Encoded(QSize(172, 189), "PNG"));
        FDialog.SetText({u"软件: Quillon"_s, u"版本: 1.0.0.2"_s});
        FDialog.SetShell(&FShell);
    }

    // Members are destroyed in reverse order: the dialog goes first, while the shell it points to
    // and the guard still exist.
    UrlGuard FGuard;
    RecordingShell FShell;
    TZoAboutDialog FDialog;
};

} // namespace

TEST(ZoPictureKind, TellsTheKindByTheFirstTwoBytes) {
    struct Case {
        QByteArray saved;
        TZoPictureKind kind;
    };
    // Whole pictures come first, then bare prefixes. "GIF" matches on its first two letters, while
    // "GX", "MB", ffd9 and 8970 each break a pair in one byte or swap it. "B" and the empty array
    // are too short for a pair and must give None.
    const std::vector<Case> cases = {
        {Encoded(QSize(4, 4), "BMP"), TZoPictureKind::Bitmap},
        {Encoded(QSize(4, 4), "JPG"), TZoPictureKind::Jpeg},
        {Encoded(QSize(4, 4), "PNG"), TZoPictureKind::Png},
        {TwoFrameGif(), TZoPictureKind::Gif},
        {"BM", TZoPictureKind::Bitmap},
        {QByteArray::fromHex("ffd8"), TZoPictureKind::Jpeg},
        {QByteArray::fromHex("8950"), TZoPictureKind::Png},
        {"GIF", TZoPictureKind::Gif},
        {"GX", TZoPictureKind::None},
        {"MB", TZoPictureKind::None},
        {QByteArray::fromHex("ffd9"), TZoPictureKind::None},
        {QByteArray::fromHex("8970"), TZoPictureKind::None},
        {"B", TZoPictureKind::None},
        {{}, TZoPictureKind::None},
    };
    for (const Case& c : cases) {
        // left(4) copes with shorter arrays, so the bare prefixes can be traced too.
        SCOPED_TRACE(c.saved.left(4).toHex().toStdString());
        EXPECT_EQ(ZoPictureKind(c.saved), c.kind);
    }
}

TEST(ZoAboutDialog, StartsWithHeadingsAndNoWindow) {
    TZoAboutDialog dialog;
    EXPECT_EQ(dialog.About(), u"关于."_s);
    EXPECT_EQ(dialog.Caption(), u"关于."_s);
    const QStringList headings = dialog.Text();
    // Must stop here on failure, because front() and headings[1] need the entries.
    ASSERT_EQ(headings.size(), 7);
    for (const QString& heading : headings)
        EXPECT_TRUE(heading.endsWith(u": "_s)) << heading.toStdString();
    EXPECT_EQ(headings.front(), u"软件: "_s);
    EXPECT_EQ(headings[1], u"版本: "_s);
    EXPECT_EQ(dialog.Options(), TZoAboutOptions());
    // The default address must itself pass the check that a web link goes through.
    EXPECT_TRUE(ZoLinkAccepted(TZoLinkType::TyURL, dialog.LinkWeb()));
    EXPECT_FALSE(dialog.LinkTitle().isEmpty());
    EXPECT_EQ(dialog.Color(), clBtnFace);
    EXPECT_EQ(dialog.LinkFontColor(), 0xFF9224);
    EXPECT_EQ(dialog.LinkEnterFontColor(), 0x8C1AFF);
    EXPECT_EQ(dialog.Width(), 318);
    EXPECT_EQ(dialog.Height(), 0);
    EXPECT_FALSE(dialog.WavePlay());
    EXPECT_FALSE(dialog.GifImage());
    EXPECT_FALSE(dialog.HasData());
    // The window is made by the first show, not by the constructor.
    EXPECT_EQ(dialog.Form(), nullptr);
}

// A failed ASSERT inside the callback leaves only the callback; ShowThenClose still closes the
// window, so the modal loop ends.
TEST_F(AboutWithPicture, LaysOutPictureTextAndLink) {
    bool inspected = false;
    ShowThenClose(FDialog, [&](QDialog& form) {
        inspected = true;
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // A small dialog: title and close button, nothing to minimise or maximise.
        const Qt::WindowFlags flags = form.windowHandle()->flags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
        // 188 + 172 + 16 wide and 0 + 189 + 16 high, where 16 is a margin of 8 on both sides.
        EXPECT_EQ(form.size(), QSize(376, 205));
        EXPECT_EQ(form.minimumSize(), form.maximumSize()); // fixed border

        QLabel* picture = FDialog.ImageControl();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->geometry(), QRect(8, 8, 172, 189));
        EXPECT_EQ(picture->parentWidget(), &form);

        TZoLabelText* text = FDialog.TextControl();
        ASSERT_NE(text, nullptr);
        // The picture ends at 8 + 172 = 180, and the text starts 12 pixels further on.
        EXPECT_EQ(text->pos(), QPoint(192, 8));
        EXPECT_EQ(text->Lines(), FDialog.Text());

        TZoLabelLink* link = FDialog.LinkControl();
        ASSERT_NE(link, nullptr);
        const QRect outer = form.frameGeometry();
        // The link is placed by the outer size, frame included, so the expected position depends
        // on the frame the platform draws.
        EXPECT_EQ(link->y(), outer.height() - 50);
        EXPECT_EQ(link->x(), outer.width() - link->width() - 15);
        EXPECT_EQ(link->text(), FDialog.LinkTitle());
        EXPECT_EQ(link->Link(), FDialog.LinkWeb());
        EXPECT_EQ(link->FontColor(), 0xFF9224);
        EXPECT_EQ(link->EnterFontColor(), 0x8C1AFF);
    });
    EXPECT_TRUE(inspected);
    // Closing hides the window but keeps it, so Form() still points to it.
    EXPECT_FALSE(FDialog.Form()->isVisible());
}

TEST_F(AboutWithPicture, BaseHeightAddsToThePicture) {
    FDialog.SetHeight(40);
    FDialog.SetWidth(100);
    // 100 + 172 + 16 = 288 and 40 + 189 + 16 = 245.
    ShowThenClose(FDialog, [](QDialog& form) { EXPECT_EQ(form.size(), QSize(288, 245)); });
}

TEST_F(AboutWithPicture, WithoutPictureTheBaseSizeIsTheOuterSize) {
    // An image is still set; dropping the option alone must keep the picture out.
    FDialog.SetOptions(aoWebLink);
    FDialog.SetWidth(300);
    FDialog.SetHeight(200);
    ShowThenClose(FDialog, [this](QDialog& form) {
        EXPECT_EQ(form.frameGeometry().size(), QSize(300, 200));
        // Never shown with a picture, so the control was not even created.
        EXPECT_EQ(FDialog.ImageControl(), nullptr);
        EXPECT_EQ(FDialog.TextControl()->pos(), QPoint(8, 8));
    });
}

// The first show creates the window and controls. The second must reuse them and take over the new
// caption, text and link title.
TEST_F(AboutWithPicture, SecondShowReusesWindowAndControls) {
    ShowThenClose(FDialog);
    QDialog* form = FDialog.Form();
    QLabel* picture = FDialog.ImageControl();
    TZoLabelText* text = FDialog.TextControl();
    TZoLabelLink* link = FDialog.LinkControl();

    FDialog.SetCaption(u"关于..."_s);
    FDialog.SetText({u"软件: Quillon"_s});
    FDialog.SetLinkTitle(u"主页"_s);
    ShowThenClose(FDialog, [&](QDialog& shown) {
        EXPECT_EQ(&shown, form);
        EXPECT_EQ(shown.windowTitle(), u"关于..."_s);
        EXPECT_EQ(FDialog.TextControl()->Lines(), QStringList{u"软件: Quillon"_s});
        EXPECT_EQ(FDialog.LinkControl()->text(), u"主页"_s);
    });
    EXPECT_EQ(FDialog.Form(), form);
    EXPECT_EQ(FDialog.ImageControl(), picture);
    EXPECT_EQ(FDialog.TextControl(), text);
    EXPECT_EQ(FDialog.LinkControl(), link);
    // Searching the window itself catches a leftover duplicate that the accessors would not
    // reveal.
    EXPECT_EQ(form->findChildren<TZoLabelText*>().size(), 1);
    EXPECT_EQ(form->findChildren<TZoLabelLink*>().size(), 1);
    EXPECT_EQ(form->findChildren<QLabel*>().size(), 2); // the picture and the link
}

TEST_F(AboutWithPicture, DroppedOptionsHideTheirControls) {
    // Creates the controls first; after that, dropping an option hides a control instead of
    // leaving a null pointer.
    ShowThenClose(FDialog);
    FDialog.SetOptions({});
    ShowThenClose(FDialog, [this](QDialog&) {
        EXPECT_FALSE(FDialog.ImageControl()->isVisible());
        EXPECT_FALSE(FDialog.LinkControl()->isVisible());
        // Without the picture the text moves back to the left margin.
        EXPECT_EQ(FDialog.TextControl()->pos(), QPoint(8, 8));
    });
}

TEST_F(AboutWithPicture, LinkOpensThroughTheGivenShell) {
    ShowThenClose(FDialog, [this](QDialog&) { Click(*FDialog.LinkControl()); });
    ASSERT_EQ(FShell.Requests.size(), 1u);
    // A web link goes out as the file itself, with no arguments and no folder, in a maximized
    // window.
    EXPECT_EQ(FShell.Requests.front(),
              (TZoShellRequest{FDialog.LinkWeb(), {}, {}, TZoShowCommand::Maximized}));
    EXPECT_TRUE(FGuard.Taken().isEmpty());
}

TEST_F(AboutWithPicture, LinkAddressGoesThroughTheWebCheck) {
    FDialog.SetLinkWeb(u"http://first.example.com/"_s);
    // This show gives the control its first address, which the rejected one must then leave in
    // place.
    ShowThenClose(FDialog);
    FDialog.SetLinkWeb(u"ftp://second.example.com/"_s);
    ShowThenClose(FDialog);
    EXPECT_EQ(FDialog.LinkControl()->Link(), u"http://first.example.com/"_s);
}

TEST_F(AboutWithPicture, PictureClickReachesOnImageClick) {
    QObject* sender = nullptr;
    // A lambda that stores the sender tells both that the event fired and which control it names.
    FDialog.OnImageClick = [&](QObject* from) { sender = from; };
    ShowThenClose(FDialog, [this](QDialog&) { Click(*FDialog.ImageControl()); });
    EXPECT_NE(sender, nullptr);
    EXPECT_EQ(sender, FDialog.ImageControl());
}

TEST_F(AboutWithPicture, EventsAndSoundRunInOrderAroundTheWindow) {
    struct Case {
        bool wavePlay;
        QByteArray wave;
        std::vector<std::string> steps;
    };
    // Sound needs both the flag and wave data; with either one missing, "play" and "stop" drop out
    // and the other steps keep their order.
    const std::vector<Case> cases = {
        {true, "RIFF....WAVE", {"show", "play", "open", "stop", "hide"}},
        {false, "RIFF....WAVE", {"show", "open", "hide"}},
        {true, {}, {"show", "open", "hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wavePlay);
        // A new dialog for each case, so no window or sound is left over from the one before.
        TZoAboutDialog dialog;
        dialog.SetWavePlay(c.wavePlay);
        dialog.LoadWave(c.wave);
        std::vector<std::string> steps;
        QObject* showSender = nullptr;
        QObject* hideSender = nullptr;
        // Both start as true, so a sound event that never fires fails the checks at the end
        // instead of passing them.
        bool openWhilePlaying = true;
        bool openWhenStopped = true;
        // Set before ShowThenClose, which wraps the handler and calls it first; its own "open"
        // step comes from a timer that fires once the window's event loop runs.
        dialog.OnShow = [&](QObject* sender) {
            showSender = sender;
            steps.push_back("show");
        };
        dialog.OnPlaySound = [&] {
            openWhilePlaying = dialog.Form()->isVisible();
            steps.push_back("play");
        };
        dialog.OnStopSound = [&] {
            openWhenStopped = dialog.Form()->isVisible();
            steps.push_back("stop");
        };
        dialog.OnHide = [&](QObject* sender) {
            hideSender = sender;
            steps.push_back("hide");
        };
        ShowThenClose(dialog, [&](QDialog&) { steps.push_back("open"); });
        EXPECT_EQ(steps, c.steps);
        // Both events must name the window as their sender, not the dialog object.
        EXPECT_EQ(showSender, dialog.Form());
        EXPECT_EQ(hideSender, dialog.Form());
        if (c.wavePlay && !c.wave.isEmpty()) {
            EXPECT_FALSE(openWhilePlaying); // started just before the window opens
            EXPECT_FALSE(openWhenStopped);  // stopped once it has closed
        }
    }
}

TEST(ZoAboutDialog, StoredDataIsTheWaveAsLoaded) {
    TZoAboutDialog dialog;
    EXPECT_FALSE(dialog.HasData());
    // The explicit length is needed because the literal contains zero bytes, at which the plain
    // constructor would stop. The count is 4 + 4 + 4 = 12.
    const QByteArray wave("RIFF\x04\0\0\0WAVE", 12);
    dialog.ReadData(wave);
    EXPECT_TRUE(dialog.HasData());
    EXPECT_EQ(dialog.WaveData(), wave);
    EXPECT_EQ(dialog.WriteData(), wave);
    dialog.ReadData({}); // an empty stream loads nothing
    // The earlier wave must survive the empty read; only ClearWave removes it.
    EXPECT_EQ(dialog.WriteData(), wave);
    dialog.ClearWave();
    EXPECT_FALSE(dialog.HasData());
}

TEST_F(AboutWithPicture, GifAnimatesOnlyWhenAsked) {
    FDialog.SetImage(TwoFrameGif());
    FDialog.SetGifImage(true); // no picture control yet: nothing to animate
    ShowThenClose(FDialog, [this](QDialog&) {
        QMovie* movie = FDialog.ImageControl()->movie();
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->state(), QMovie::Running);
        EXPECT_EQ(movie->frameCount(), 2);
        // The control takes the size of the GIF, 5 x 3.
        EXPECT_EQ(FDialog.ImageControl()->size(), QSize(5, 3));
    });

    // Without the flag the same GIF is shown as a still pixmap, and the movie must be gone.
    FDialog.SetGifImage(false);
    ShowThenClose(FDialog, [this](QDialog&) {
        EXPECT_EQ(FDialog.ImageControl()->movie(), nullptr);
        EXPECT_FALSE(FDialog.ImageControl()->pixmap().isNull());
    });
    // Switched on with the GIF already in the control.
    FDialog.SetGifImage(true);
    // The change must act at once on the existing control, without another show.
    ASSERT_NE(FDialog.ImageControl()->movie(), nullptr);
    EXPECT_EQ(FDialog.ImageControl()->movie()->state(), QMovie::Running);

    // Not a GIF: the flag changes nothing.
    FDialog.SetImage(Encoded(QSize(172, 189), "PNG"));
    ShowThenClose(FDialog, [this](QDialog&) {
        EXPECT_EQ(FDialog.ImageControl()->movie(), nullptr);
        EXPECT_EQ(FDialog.ImageControl()->size(), QSize(172, 189));
    });
}
