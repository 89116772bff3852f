/*
 * Lays out and runs a modal About window, with an optional picture, a text block and an optional
 * link. Show drives everything: it builds the form, measures the frame, places the picture, text
 * and link, centres the window, then blocks in exec between the sound and show/hide hooks. The
 * order matters, because the client size is derived from the frame and the text's position from
 * the picture's width. FShownImage and FMovie carry the picture's state between ShowPicture,
 * AnimatePicture and SetGifImage.
 */
#include "ComponentPack/ZoAboutDialog.h"

#include "ComponentPack/ZoLabelLink.h"
#include "ComponentPack/ZoLabelText.h"
#include "ComponentPack/ZoPictureKind.h"

#include <QBuffer>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The picture control: a label that reports a left click.
class TZoAboutImage final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> Clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        // A release outside the label does not count, so the user can cancel a press by dragging
        // away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            Clicked)
            Clicked();
    }
};

// Gap between the picture, the text block and the window's edges.
constexpr int Margin = 8;
// Distance of the link from the window's right and bottom edges.
constexpr int LinkRight = 15;
constexpr int LinkBottom = 50;

} // namespace

TZoAboutDialog::TZoAboutDialog(QObject* parent)
    : QObject(parent), FAbout(u"关于."_s),
      FCaption(u"关于."_s), FText{u"软件: "_s, u"版本: "_s, u"作者: "_s, u"版权: "_s,
                                  u"QQ: "_s,   u"邮箱: "_s, u"网站: "_s},
      FLinkTitle(u"Quillon 主页"_s), FLinkWeb(u"https://quillon.example.com/"_s), FColor(clBtnFace),
      FLinkFontColor(0xFF9224), FLinkEnterFontColor(0x8C1AFF),
      FTextFontColor(static_cast<TZoColor>(0xFF000008u)) {}

TZoAboutDialog::~TZoAboutDialog() = default;

void TZoAboutDialog::LoadWave(const QByteArray& wave) {
    if (!wave.isEmpty())
        FWave = wave;
}

// Switching the flag on starts a GIF that is already placed. Switching it off leaves a running
// movie alone; it goes when ShowPicture next deletes it.
void TZoAboutDialog::SetGifImage(bool value) {
    FGifImage = value;
    AnimatePicture();
}

QSize TZoAboutDialog::FrameExtent() const {
    // The frame is known once the platform window exists.
    (void)FForm->winId();
    return FForm->frameGeometry().size() - FForm->size();
}

void TZoAboutDialog::BuildForm() {
    if (!FForm) {
        FForm = std::make_unique<QDialog>();
        FForm->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::WindowStaysOnTopHint);
    }
    QDialog& form = *FForm;
    form.setWindowTitle(FCaption);
    form.setWindowIcon(FIcon);
    form.setResult(0);
    QPalette colours = form.palette();
    colours.setColor(QPalette::Window, ZoColorToQColor(FColor, colours));
    // The palette background is painted because autofill is switched on below.
    form.setPalette(colours);
    form.setAutoFillBackground(true);
}

// Works on a copy in FShownImage, so a later SetImage does not reach the control until the next
// Show. Bytes that cannot be decoded give a null image, and the label shrinks to 0 x 0.
void TZoAboutDialog::ShowPicture() {
    FShownImage = FImage;
    const QImage picture = QImage::fromData(FShownImage);
    FImageControl->setPixmap(QPixmap::fromImage(picture));
    // Deleting also nulls the QPointer, which is what lets AnimatePicture start a new movie.
    delete FMovie; // the label only watches it
    FImageControl->resize(picture.size());
    AnimatePicture();
}

void TZoAboutDialog::AnimatePicture() {
    // An existing movie counts as a reason to stop, so repeated SetGifImage(true) calls do not
    // restart the animation.
    if (!FImageControl || !FGifImage || FMovie || ZoPictureKind(FShownImage) != TZoPictureKind::Gif)
        return;
    FMovie = new QMovie(FImageControl);
    // QMovie does not own its device. Parenting the buffer to the movie keeps it alive while
    // frames are read and frees both together.
    auto* bytes = new QBuffer(FMovie);
    bytes->setData(FShownImage);
    FMovie->setDevice(bytes);
    FMovie->setFormat("gif");
    FImageControl->setMovie(FMovie);
    FMovie->start();
}

void TZoAboutDialog::PlaceImage(QSize frame) {
    if (!FImageControl) {
        auto* image = new TZoAboutImage(FForm.get());
        // The raw pointer is valid whenever this runs, since the label itself owns the closure.
        image->Clicked = [this, image] {
            if (OnImageClick)
                OnImageClick(image);
        };
        FImageControl = image;
    }
    FImageControl->show();
    ShowPicture();
    FImageControl->move(Margin, Margin);
    // Outer size = picture + base size + frame + 16, i.e. the client area holds the
    // picture and the base size with a margin of 8 on either side.
    const QSize outer(FImageControl->width() + FWidth + frame.width() + 2 * Margin,
                      FImageControl->height() + FHeight + frame.height() + 2 * Margin);
    // The frame added above cancels out here: a 100 x 60 picture with Width 318 and Height 0 gives
    // a client area of 434 x 76.
    FForm->setFixedSize(outer - frame);
}

void TZoAboutDialog::PlaceText() {
    if (!FTextControl)
        FTextControl = new TZoLabelText(FForm.get());
    // The control may exist but be hidden from an earlier Show, so the option is tested as well as
    // the pointer.
    const bool withImage = (FOptions & aoImage) && FImageControl;
    FTextControl->move(withImage ? FImageControl->width() + 20 : Margin, Margin);
    FTextControl->SetFontColor(FTextFontColor);
    FTextControl->SetFont(FTextFont);
    FTextControl->SetLines(FText);
    FTextControl->show();
}

void TZoAboutDialog::PlaceLink() {
    if (!FLinkControl)
        FLinkControl = new TZoLabelLink(FForm.get());
    TZoLabelLink& link = *FLinkControl;
    link.setText(FLinkTitle);
    link.SetLinkType(TZoLinkType::TyURL);
    link.SetLink(FLinkWeb);
    link.SetEnterFontColor(FLinkEnterFontColor);
    link.SetFontColor(FLinkFontColor);
    link.SetShell(FShell);
    QPalette colours = link.palette();
    colours.setColor(QPalette::Window, ZoColorToQColor(FColor, colours));
    link.setPalette(colours);
    link.setAutoFillBackground(true);
    // Must follow the title and precede the move, which uses the resulting width.
    link.adjustSize();
    const QSize outer = FForm->frameGeometry().size();
    link.move(outer.width() - link.width() - LinkRight, outer.height() - LinkBottom);
    link.show();
}

void TZoAboutDialog::Show() {
    BuildForm();
    QDialog& form = *FForm;
    // Client size Width x Height first, then the outer size: the frame comes out of it.
    form.setMinimumSize(0, 0);
    // Lifts the fixed size left by an earlier Show, which would otherwise clamp the resize below.
    form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form.resize(FWidth, FHeight);
    const QSize frame = FrameExtent();
    // Clamped because Height defaults to 0: with a 16 x 39 frame, 318 x 0 becomes 302 x 0.
    // PlaceImage replaces this size when the picture is enabled.
    form.setFixedSize(std::max(0, FWidth - frame.width()), std::max(0, FHeight - frame.height()));

    if (FOptions & aoImage)
        PlaceImage(frame);
    else if (FImageControl)
        FImageControl->hide();
    PlaceText();
    if (FOptions & aoWebLink)
        PlaceLink();
    else if (FLinkControl)
        FLinkControl->hide();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        const QSize outer = form.size() + frame;
        form.move(desktop.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }

    // The window is laid out but not yet open, so a handler can still adjust the form.
    if (OnShow)
        OnShow(&form);
    // Decided once, before exec, so the stop hook matches the start hook even if WavePlay or the
    // wave changes while the window is open.
    const bool sound = FWavePlay && !FWave.isEmpty();
    if (sound && OnPlaySound)
        OnPlaySound();
    form.exec();
    if (sound && OnStopSound)
        OnStopSound();
    if (OnHide)
        OnHide(&form);
}
