/*
 * Checks the picture, sound and texts that the program puts into its about dialog, first each on
 * its own and then through a real window. The sound is read straight from its bytes with U16, U32
 * and Rms, which assume a 44-byte header followed by interleaved 32-bit stereo samples.
 * FillAboutContent then has to pass the same picture and sound on to the dialog, and the last test
 * shows that dialog and measures its layout.
 */
#include "app/AboutContent.h"
#include "ComponentPack/ZoAboutDialog.h"
#include "ComponentPack/ZoLabelLink.h"
#include "ComponentPack/ZoLabelText.h"
#include "ComponentPack/ZoPictureKind.h"
#include "tests/QtPrinters.h"
#include "tests/widgets/AboutDialogProbe.h"
#include "tests/widgets/RecordingShell.h"
#include "tests/widgets/UrlGuard.h"

#include <QImage>
#include <QLabel>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Neither reader checks bounds, so the caller must first make sure that the bytes are there.
quint16 U16(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 U32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Root mean square of the samples of frames [first, last), both channels, full scale 1.
double Rms(const QByteArray& wave, int first, int last) {
    // A frame is 8 bytes, 4 for each channel, and 2^31 scales a sample to the range -1 to 1. The
    // mean divides by two samples per frame, so last must be greater than first.
    double sum = 0;
    for (int frame = first; frame < last; ++frame)
        for (int channel = 0; channel < 2; ++channel) {
            const double sample =
                qFromLittleEndian<qint32>(wave.constData() + 44 + 8 * frame + 4 * channel) /
                2147483648.0;
            sum += sample * sample;
        }
    return std::sqrt(sum / (2.0 * (last - first)));
}

} // namespace

TEST(AboutContent, PictureIsA172By189PngOnADarkGround) {
    const QByteArray saved = AboutPicture();
    EXPECT_EQ(ZoPictureKind(saved), TZoPictureKind::Png);
    const QImage picture = QImage::fromData(saved, "PNG");
    ASSERT_EQ(picture.size(), QSize(172, 189));
    // Lightness runs from 0 to 255; the four corners stand for the ground.
    for (const QPoint corner : {QPoint(0, 0), QPoint(171, 0), QPoint(0, 188), QPoint(171, 188)})
        EXPECT_LT(picture.pixelColor(corner).lightness(), 60);
    // Each comparison adds 0 or 1, so this counts light pixels; 1000 of 172 x 189 = 32508 is about
    // 3 percent.
    int bright = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            bright += picture.pixelColor(x, y).lightness() > 180;
    EXPECT_GT(bright, 1000); // the feather
}

TEST(AboutContent, SoundIsAShort16kStereo32BitPcmWave) {
    const QByteArray wave = AboutSound();
    // Stops the test here if the header is short, since the reads below reach up to byte 43.
    ASSERT_GE(wave.size(), 44);
    EXPECT_EQ(wave.left(4), "RIFF");
    // The RIFF size leaves out its own field and the tag before it, 8 bytes together.
    EXPECT_EQ(U32(wave, 4), wave.size() - 8);
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(wave, 16), 16u);
    EXPECT_EQ(U16(wave, 20), 1); // PCM
    EXPECT_EQ(U16(wave, 22), 2); // channels
    EXPECT_EQ(U32(wave, 24), 16000u);
    // 16000 frames of 8 bytes each.
    EXPECT_EQ(U32(wave, 28), 128000u);
    EXPECT_EQ(U16(wave, 32), 8);  // block align
    EXPECT_EQ(U16(wave, 34), 32); // bits per sample
    EXPECT_EQ(wave.mid(36, 4), "data");
    const quint32 data = U32(wave, 40);
    // Nothing may follow the samples, and no other chunk may stand before them.
    EXPECT_EQ(data, wave.size() - 44);
    const double seconds = data / 128000.0;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.0);

    // Audible, not clipped, and dying away.
    const int frames = static_cast<int>(data / 8);
    // The first 4800 frames are 0.3 s, the last 1600 are 0.1 s. A sound of at least one second has
    // 16000 frames, so the two stretches do not overlap.
    const double start = Rms(wave, 0, 4800);
    const double end = Rms(wave, frames - 1600, frames);
    EXPECT_GT(start, 0.02);
    EXPECT_LT(end, start / 4);
    qint32 peak = 0;
    // Two samples per frame, so this walks both channels.
    for (int i = 0; i < frames * 2; ++i)
        peak = std::max(peak, std::abs(qFromLittleEndian<qint32>(wave.constData() + 44 + 4 * i)));
    EXPECT_LT(peak, 2147483647 / 2);
}

TEST(AboutContent, FillsTheProgramsAboutDialog) {
    TZoAboutDialog dialog;
    FillAboutContent(dialog);
    EXPECT_EQ(dialog.Caption(), u"关于..."_s);
    ASSERT_GE(dialog.Text().size(), 3);
    EXPECT_EQ(dialog.Text()[0], u"软件: Quillon"_s);
    EXPECT_EQ(dialog.Text()[1], u"版本: 1.0.0.2"_s);
    // Mail addresses among the texts must stay in the reserved example domain.
    for (const QString& line : dialog.Text()) {
        if (line.contains(u'@')) {
            EXPECT_TRUE(line.endsWith(u"@example.com"_s)) << line.toStdString();
        }
    }
    EXPECT_EQ(dialog.LinkTitle(), u"Quillon 主页"_s);
    EXPECT_EQ(dialog.LinkWeb(), u"https://quillon.example.com/"_s);
    EXPECT_EQ(dialog.Options(), aoImage | aoWebLink);
    EXPECT_EQ(dialog.TextFontColor(), 0xFFFFFF);
    EXPECT_LT(ZoColorToQColor(dialog.Color()).lightness(), 80); // white text stays readable
    EXPECT_EQ(dialog.TextFont().pixelSize(), 11);
    EXPECT_EQ(dialog.Width(), 188);
    EXPECT_EQ(dialog.Height(), 0);
    EXPECT_FALSE(dialog.GifImage());
    EXPECT_TRUE(dialog.WavePlay());
    EXPECT_EQ(dialog.WriteData(), AboutSound());
    EXPECT_EQ(dialog.Image(), AboutPicture());
}

TEST(AboutContent, ProgramsWindowHasItsSizeAndPlaysItsSound) {
    UrlGuard guard;
    RecordingShell shell;
    TZoAboutDialog dialog;
    FillAboutContent(dialog);
    // The dialog is declared after the shell, so it is destroyed first and the shell outlives it.
    dialog.SetShell(&shell);
    int played = 0;
    int stopped = 0;
    dialog.OnPlaySound = [&] { ++played; };
    dialog.OnStopSound = [&] { ++stopped; };
    // The checks sit in a callback; without this flag a window that never opened would pass
    // unnoticed.
    bool inspected = false;
    ShowThenClose(dialog, [&](QDialog& form) {
        inspected = true;
        EXPECT_EQ(form.windowTitle(), u"关于..."_s);
        // Base size plus picture plus a margin of 8 on both sides: 188 + 172 + 16 = 376 and 0 +
        // 189 + 16 = 205.
        EXPECT_EQ(form.size(), QSize(376, 205));
        EXPECT_EQ(dialog.ImageControl()->geometry(), QRect(8, 8, 172, 189));
        EXPECT_EQ(dialog.TextControl()->pos(), QPoint(192, 8));
        // The text block fits beside the picture, above the link.
        const QRect text = dialog.TextControl()->geometry();
        EXPECT_LE(text.right(), form.width());
        EXPECT_LT(text.bottom(), dialog.LinkControl()->y());
        EXPECT_EQ(dialog.LinkControl()->y(), form.frameGeometry().height() - 50);
        EXPECT_EQ(dialog.LinkControl()->Link(), u"https://quillon.example.com/"_s);
    });
    EXPECT_TRUE(inspected);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(stopped, 1);
    // Showing and closing the window must not open the link.
    EXPECT_TRUE(shell.Requests.empty());
    EXPECT_TRUE(guard.Taken().isEmpty());
}
