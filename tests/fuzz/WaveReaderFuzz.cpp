// A sound file as a dialog may carry it: loaded into a wave, its layout read (RIFF chunks
// and format record, else the first MPEG frame header), played to the end through an
// output that only records what it is handed, and MPEG data decoded as the audio device
// would decode it. No sound device is needed.

#include "FuzzCheck.h"

#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoMpegDecoder.h"
#include "ComponentPack/ZoScriptedAudioOutput.h"
#include "ComponentPack/ZoStreamErrors.h"
#include "ComponentPack/ZoWave.h"
#include "ComponentPack/ZoWaveReader.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace {

// Buffers handed back before a long playback is stopped instead of played out: a few
// passes of eight buffers, and the fuzzer stays fast on sounds cut into tiny buffers.
constexpr int MaxBuffersPlayed = 256;

void CheckLayout(const std::optional<TZoSoundLayout>& layout, qint64 size) {
    if (!layout)
        return;
    FUZZ_CHECK(layout->DataStart >= 0 && layout->DataStart <= size);
    FUZZ_CHECK(layout->DataEnd >= layout->DataStart);
    FUZZ_CHECK(layout->Format.Extra.size() == layout->Format.Format.ExtraSize);
}

// Plays the whole sound twice and checks that the output got exactly its bytes, in order.
void PlayOut(TZoWave& wave, TZoScriptedAudioOutput& output, const QByteArray& sound) {
    TZoWavePlayer& player = wave.Player();
    player.Loops = 2;
    if (!wave.Play()) {
        FUZZ_CHECK(player.State() == wpStopped && !output.IsOpen());
        return;
    }
    FUZZ_CHECK(!sound.isEmpty());
    int played = 0;
    while (player.State() != wpStopped && played < MaxBuffersPlayed && output.CompleteNext()) {
        ++played;
        QCoreApplication::sendPostedEvents();
    }
    if (player.State() != wpStopped) {
        FUZZ_CHECK(played == MaxBuffersPlayed);
        FUZZ_CHECK(wave.Stop());
        QCoreApplication::sendPostedEvents();
        FUZZ_CHECK(player.State() == wpStopped && !output.IsOpen());
        return;
    }
    FUZZ_CHECK(!output.IsOpen());
    FUZZ_CHECK(output.WrittenBytes() == sound + sound);
}

// What the audio device does with MPEG data: decode it buffer by buffer.
void DecodeMpeg(const TZoSoundLayout& layout, const QByteArray& sound) {
    const TZoWaveFormatEx& f = layout.Format.Format;
    if (f.FormatTag != TZoWaveFormatEx::MpegLayer3 && f.FormatTag != TZoWaveFormatEx::Mpeg)
        return;
    if (f.Channels < 1 || f.Channels > 2 || f.SamplesPerSec < 1 || f.SamplesPerSec > 384000)
        return;
    std::optional<TZoMpegDecoder> decoder;
    try {
        decoder.emplace(static_cast<long>(f.SamplesPerSec), f.Channels);
    } catch (const std::exception&) {
        return; // the device refuses the format
    }
    const qsizetype step =
        std::max<qsizetype>(1, static_cast<qsizetype>(f.BlockAlign) * f.SamplesPerSec / 64);
    for (qsizetype at = 0; at < sound.size(); at += step) {
        const QByteArray pcm = decoder->Decode(
            QByteArrayView(sound).sliced(at).first(std::min(step, sound.size() - at)));
        FUZZ_CHECK(pcm.size() % (2 * f.Channels) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Buffer notices travel through the event queue; Qt's own dispatcher is the lighter.
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::Bytes(data, size);
    auto output = std::make_unique<TZoScriptedAudioOutput>();
    TZoScriptedAudioOutput& out = *output;
    TZoWave wave(std::move(output));
    try {
        wave.LoadFromStream(TZoMemoryStream(bytes));
    } catch (const EReadError&) {
        FUZZ_CHECK(size > 0 && size < static_cast<size_t>(TZoWAVHeader::ByteSize));
        return 0;
    }
    FUZZ_CHECK(wave.FileSize() == size);

    const std::optional<TZoSoundLayout> riff = Zo::ReadWaveLayout(bytes);
    CheckLayout(riff, bytes.size());
    const std::optional<TZoSoundLayout> mpeg = riff ? std::nullopt : Zo::ReadMpegLayout(bytes);
    CheckLayout(mpeg, bytes.size());
    const std::optional<TZoSoundLayout>& layout = riff ? riff : mpeg;
    QByteArray sound;
    if (layout)
        sound = bytes.mid(layout->DataStart,
                          std::min<qint64>(layout->DataEnd, bytes.size()) - layout->DataStart);

    if (size > 0)
        PlayOut(wave, out, sound);
    if (layout)
        DecodeMpeg(*layout, sound);
    return 0;
}
