/*
 * Produces the About dialog's content without reading a file: FillAboutContent sets the texts,
 * colours and sizes on the dialog it is given, then hands it PNG bytes painted by AboutPicture and
 * WAVE bytes computed by AboutSound. Both generators take no input and keep no state between
 * calls. AboutSound writes header and samples through the little-endian append helpers and mixes
 * two notes from Bell, the second delayed.
 */
#include "app/AboutContent.h"

#include "ComponentPack/ZoAboutDialog.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

constexpr TZoColor AboutGround = 0x2B2B2B;

// The drawing coordinates in AboutPicture are absolute, made for this size; another size would
// crop the quill or leave room around it, not scale it.
constexpr int PictureWidth = 172;
constexpr int PictureHeight = 189;

constexpr int SampleRate = 16000;
constexpr int Channels = 2;
// Must stay 4 as long as AboutSound writes its samples with Append32; the header's sizes and rates
// are derived from it.
constexpr int BytesPerSample = 4;
constexpr double SoundSeconds = 1.5;

// RIFF fields go low byte first whatever the host's byte order: 2 becomes 02 00.
void Append16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Append32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// One struck bell note: a few inharmonic partials, each dying away at its own rate.
double Bell(double frequency, double seconds) {
    // ratio multiplies the note's frequency, and decay is the rate per second in exp(-decay * t):
    // at 2.6 a partial is down to about 7% after one second.
    struct Partial {
        double ratio, level, decay;
    };
    // The levels add up to 1.78, the bound on what Bell can return; AboutSound's scaling relies on
    // it to stay within 32 bits.
    static constexpr Partial partials[] = {
        {1.0, 1.0, 2.6}, {2.0, 0.45, 4.0}, {2.76, 0.25, 6.0}, {5.4, 0.08, 9.0}};
    // A negative time means the note has not been struck yet, which lets a caller delay a note by
    // subtracting its start. Without this the exponentials would grow above 1.
    if (seconds < 0)
        return 0;
    // Fades the note in over the first 6 ms, so 3 ms gives half the volume.
    const double attack = std::min(1.0, seconds / 0.006);
    double sum = 0;
    for (const Partial& partial : partials)
        sum += partial.level * std::exp(-partial.decay * seconds) *
               std::sin(2 * std::numbers::pi * frequency * partial.ratio * seconds);
    return attack * sum;
}

} // namespace

void FillAboutContent(TZoAboutDialog& dialog) {
    dialog.SetCaption(u"关于..."_s);
    dialog.SetText({u"软件: Quillon"_s, u"版本: 1.0.0.2"_s, u"作者: Quillon 开发组"_s,
                    u"邮箱: quillon@example.com"_s});
    dialog.SetLinkTitle(u"Quillon 主页"_s);
    dialog.SetLinkWeb(u"https://quillon.example.com/"_s);
    dialog.SetOptions(aoImage | aoWebLink);
    // White text wants a dark ground: the window takes the dark style's grey rather
    // than white, which would leave the text unreadable.
    dialog.SetColor(AboutGround);
    dialog.SetLinkFontColor(0xFF9224);
    dialog.SetLinkEnterFontColor(0x8C1AFF);
    QFont font(u"Tahoma"_s);
    // A pixel size keeps the text at the same height whatever the screen's dots per inch.
    font.setPixelSize(11);
    dialog.SetTextFont(font);
    dialog.SetTextFontColor(clWhite);
    dialog.SetWidth(188);
    dialog.SetHeight(0);
    dialog.SetImage(AboutPicture());
    dialog.SetGifImage(false);
    dialog.SetWavePlay(true);
    // The main form reads these bytes back through WaveData to load its own player, so they must
    // be set before it does.
    dialog.LoadWave(AboutSound());
}

// Paints from back to front: ground, glow, vane, barbs, shaft, ink. Each layer covers the ones
// before it, so the order of the blocks is part of the picture.
QByteArray AboutPicture() {
    // The pixels start uninitialised; the opaque ground fill below covers the whole image and so
    // must come first.
    QImage image(PictureWidth, PictureHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient ground(0, 0, 0, PictureHeight);
    ground.setColorAt(0, QColor(0x1d, 0x26, 0x35));
    ground.setColorAt(1, QColor(0x0b, 0x0e, 0x14));
    painter.fillRect(image.rect(), ground);
    // The glow's alpha falls from 110 to 0 at radius 90, so it blends into the ground without an
    // edge.
    QRadialGradient glow(QPointF(98, 80), 90);
    glow.setColorAt(0, QColor(0x3a, 0x6e, 0xa5, 110));
    glow.setColorAt(1, QColor(0x3a, 0x6e, 0xa5, 0));
    painter.fillRect(image.rect(), glow);

    // The vane, from the nib end at the bottom left to the tip at the top right.
    QPainterPath vane(QPointF(58, 150));
    // Both curves meet at the tip (142, 16); closing the path adds the short straight edge from
    // (66, 154) back to (58, 150).
    vane.cubicTo(QPointF(28, 104), QPointF(72, 40), QPointF(142, 16));
    vane.cubicTo(QPointF(150, 72), QPointF(112, 128), QPointF(66, 154));
    vane.closeSubpath();
    QLinearGradient feather(QPointF(50, 150), QPointF(140, 20));
    feather.setColorAt(0, QColor(0x9c, 0xc4, 0xe8));
    feather.setColorAt(1, QColor(0xf2, 0xf7, 0xfc));
    painter.fillPath(vane, feather);

    // Barbs: fine strokes sweeping back from the shaft, kept inside the vane.
    QPainterPath shaft(QPointF(44, 172));
    // The shaft is built before the barbs because they are placed along it, but drawn after them
    // so that it covers their roots.
    shaft.cubicTo(QPointF(70, 124), QPointF(100, 58), QPointF(142, 16));
    // The saved state is restored after the barbs; otherwise the clip would also cut off the
    // shaft's lower end and the ink, which lie outside the vane.
    painter.save();
    painter.setClipPath(vane);
    painter.setPen(QPen(QColor(0x5d, 0x86, 0xad, 150), 0.8));
    for (double t = 0.22; t < 0.97; t += 0.035) {
        const QPointF at = shaft.pointAtPercent(t);
        const double angle = shaft.angleAtPercent(t) * std::numbers::pi / 180;
        // Qt measures the angle counter-clockwise while y grows downwards, hence the negated sine.
        // For a shaft pointing straight up (90 degrees) along is (0, -1) and across is (1, 0), so
        // the strokes end 40 below the point and 50 to either side.
        const QPointF along(std::cos(angle), -std::sin(angle));
        const QPointF across(-along.y(), along.x());
        painter.drawLine(at, at - 40 * along + 50 * across);
        painter.drawLine(at, at - 40 * along - 50 * across);
    }
    painter.restore();

    painter.setPen(QPen(QColor(0xe8, 0xd9, 0xb0), 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(shaft);

    // A line of ink drawn from the nib.
    QPainterPath ink(QPointF(44, 172));
    ink.cubicTo(QPointF(78, 160), QPointF(102, 184), QPointF(150, 170));
    painter.setPen(QPen(QColor(0x6f, 0xb3, 0xff, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(ink);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x6f, 0xb3, 0xff));
    painter.drawEllipse(QPointF(44, 172), 2.6, 2.6);
    // Ends the painting before the image is encoded; the painter would otherwise stay active until
    // the function returns.
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to tell it from.
    image.save(&buffer, "PNG");
    return png;
}

QByteArray AboutSound() {
    // 16000 * 1.5 gives 24000 frames, which at 2 channels of 4 bytes make 192000 data bytes and a
    // 192044-byte file.
    const int frames = static_cast<int>(SampleRate * SoundSeconds);
    const quint32 dataSize = static_cast<quint32>(frames * Channels * BytesPerSample);
    QByteArray wave;
    wave.reserve(static_cast<qsizetype>(44 + dataSize));
    wave.append("RIFF", 4);
    // The RIFF size counts what follows this field: the remaining 36 header bytes plus the data.
    Append32(wave, 36 + dataSize);
    wave.append("WAVEfmt ", 8);
    // The length of the format fields that follow, up to the "data" tag: 2 + 2 + 4 + 4 + 2 + 2.
    Append32(wave, 16);
    Append16(wave, 1); // PCM
    Append16(wave, Channels);
    Append32(wave, SampleRate);
    Append32(wave, SampleRate * Channels * BytesPerSample);
    Append16(wave, Channels * BytesPerSample);
    Append16(wave, 8 * BytesPerSample);
    wave.append("data", 4);
    Append32(wave, dataSize);

    // A5, then E6 a little later and a little to the right, well below full scale.
    constexpr double level = 0.22 * 2147483647.0;
    for (int frame = 0; frame < frames; ++frame) {
        const double seconds = static_cast<double>(frame) / SampleRate;
        const double first = Bell(880.0, seconds);
        // The second note begins at 0.18 s, frame 2880; until then Bell gets a negative time and
        // returns 0.
        const double second = Bell(1318.5, seconds - 0.18);
        // The weights of each side add up to 1, so a side never exceeds one note's bound: 0.22 *
        // 1.78 is about 0.39 of full scale.
        const double left = 0.6 * first + 0.4 * second;
        const double right = 0.4 * first + 0.6 * second;
        for (const double sample : {left, right})
            Append32(wave, static_cast<quint32>(static_cast<qint32>(std::lround(level * sample))));
    }
    return wave;
}
