#pragma once

#include "ComponentPack/ZoColor.h"

#include <QByteArray>
#include <QFlags>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QMovie;
class IZoShellOpen;
class TZoLabelLink;
class TZoLabelText;

enum TZoAboutOption : quint8 { aoImage = 0x1, aoWebLink = 0x2 };
Q_DECLARE_FLAGS(TZoAboutOptions, TZoAboutOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TZoAboutOptions)

// An About window built from properties on the first Show and reused after: the picture
// at the top left, the text block beside it, the link at the bottom right. Every Show
// applies the properties afresh, so changes between calls take effect.
//
// Sound: the dialog keeps the wave's bytes (the stored "Data" property) and plays them
// through two hooks, so any wave player can be plugged in. When WavePlay is on and the
// dialog holds wave bytes, Show calls OnPlaySound right after OnShow, just before the
// window opens, and OnStopSound once it has closed, before OnHide.
class TZoAboutDialog : public QObject {
    Q_OBJECT

public:
    explicit TZoAboutDialog(QObject* parent = nullptr);
    ~TZoAboutDialog() override;

    // Builds the window on first use, shows it modally and returns when it is closed.
    void Show();

    const QString& About() const { return FAbout; }
    void SetAbout(const QString& value) { FAbout = value; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    const QStringList& Text() const { return FText; }
    void SetText(const QStringList& value) { FText = value; }

    // The picture in its saved form (PNG, GIF, JPEG or bitmap file bytes).
    const QByteArray& Image() const { return FImage; }
    void SetImage(const QByteArray& saved) { FImage = saved; }

    TZoAboutOptions Options() const { return FOptions; }
    void SetOptions(TZoAboutOptions value) { FOptions = value; }
    const QString& LinkTitle() const { return FLinkTitle; }
    void SetLinkTitle(const QString& value) { FLinkTitle = value; }
    const QString& LinkWeb() const { return FLinkWeb; }
    void SetLinkWeb(const QString& value) { FLinkWeb = value; }

    TZoColor Color() const { return FColor; }
    void SetColor(TZoColor value) { FColor = value; }
    TZoColor LinkFontColor() const { return FLinkFontColor; }
    void SetLinkFontColor(TZoColor value) { FLinkFontColor = value; }
    TZoColor LinkEnterFontColor() const { return FLinkEnterFontColor; }
    void SetLinkEnterFontColor(TZoColor value) { FLinkEnterFontColor = value; }

    // Base client size in pixels; the picture and margins are added to it.
    int Height() const { return FHeight; }
    void SetHeight(int value) { FHeight = value; }
    int Width() const { return FWidth; }
    void SetWidth(int value) { FWidth = value; }

    const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& value) { FIcon = value; }
    // The text block's font; Qt fonts carry no colour, so it has one of its own.
    const QFont& TextFont() const { return FTextFont; }
    void SetTextFont(const QFont& value) { FTextFont = value; }
    TZoColor TextFontColor() const { return FTextFontColor; }
    void SetTextFontColor(TZoColor value) { FTextFontColor = value; }

    bool WavePlay() const { return FWavePlay; }
    void SetWavePlay(bool value) { FWavePlay = value; }
    // Animates a GIF picture already shown; a later Show applies the flag again.
    bool GifImage() const { return FGifImage; }
    void SetGifImage(bool value);

    // The wave's bytes exactly as loaded, a complete RIFF WAVE file. Empty bytes are
    // ignored, as loading an empty stream is.
    const QByteArray& WaveData() const { return FWave; }
    void LoadWave(const QByteArray& wave);
    void ClearWave() { FWave.clear(); }

    // The stored "Data" property: written only when the wave holds bytes; reading it
    // loads the wave.
    bool HasData() const { return !FWave.isEmpty(); }
    QByteArray WriteData() const { return FWave; }
    void ReadData(const QByteArray& value) { LoadWave(value); }

    // The shell opener handed to the link; nullptr for the desktop. Must outlive Show.
    void SetShell(IZoShellOpen* shell) { FShell = shell; }

    // The window and its controls: null until the first Show needs them.
    QDialog* Form() const { return FForm.get(); }
    QLabel* ImageControl() const { return FImageControl; }
    TZoLabelText* TextControl() const { return FTextControl; }
    TZoLabelLink* LinkControl() const { return FLinkControl; }

    std::function<void(QObject* Sender)> OnImageClick;
    std::function<void(QObject* Sender)> OnShow;
    std::function<void(QObject* Sender)> OnHide;
    std::function<void()> OnPlaySound;
    std::function<void()> OnStopSound;

private:
    void BuildForm();
    void PlaceImage(QSize frame);
    void PlaceText();
    void PlaceLink();
    void ShowPicture();
    void AnimatePicture();
    QSize FrameExtent() const;

    QString FAbout;
    QString FCaption;
    QStringList FText;
    QByteArray FImage;
    TZoAboutOptions FOptions;
    QString FLinkTitle;
    QString FLinkWeb;
    TZoColor FColor;
    TZoColor FLinkFontColor;
    TZoColor FLinkEnterFontColor;
    int FHeight = 0;
    int FWidth = 318;
    QIcon FIcon;
    QFont FTextFont;
    TZoColor FTextFontColor;
    bool FWavePlay = false;
    bool FGifImage = false;
    QByteArray FWave;
    IZoShellOpen* FShell = nullptr;

    std::unique_ptr<QDialog> FForm;
    // Children of FForm, which frees them.
    QLabel* FImageControl = nullptr;
    TZoLabelText* FTextControl = nullptr;
    TZoLabelLink* FLinkControl = nullptr;
    // The picture as last copied into the picture control, and its animation.
    QByteArray FShownImage;
    QPointer<QMovie> FMovie;
};
