/*
 * Loads generated sounds into a TZoWave and checks its sizes, lengths and the bytes it hands to a
 * scripted audio output. Each test drives the pair through ScriptedWave: load a stream or file,
 * read the figures, then in most tests call Play and look at what the output was given. Playback
 * works on the sound data alone, so the comparisons start at byte 44, just past the header.
 */
#include "ComponentPack/ZoClassesUnits.h"
#include "ComponentPack/ZoScriptedAudioOutput.h"

#include "WaveTestData.h"
#include "tests/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace WaveTest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Wave owns the output; Output is a plain pointer into it, usable only while Wave lives.
struct ScriptedWave {
    ScriptedWave() {
        auto output = std::make_unique<TZoScriptedAudioOutput>();
        // Taken before the move, which leaves the local pointer empty.
        Output = output.get();
        Wave = std::make_unique<TZoWave>(std::move(output));
        Output->AutoComplete = true; // never leave the player waiting on teardown
    }
    TZoScriptedAudioOutput* Output;
    std::unique_ptr<TZoWave> Wave;
};

} // namespace

// The size of the sound the about dialog carries: 16 000 Hz, 2 channels, 32 bits.
TEST(Wave, FiguresOfAStoredWave) {
    // 44 header bytes plus 1652316 of sound give the 1652360 checked below.
    const QByteArray file = PcmWave(Pcm(2, 16000, 32), Noise(1652360 - 44, 11));
    ASSERT_EQ(file.size(), 1652360);
    ScriptedWave w;
    w.Wave->LoadFromStream(TZoMemoryStream(file));
    EXPECT_EQ(w.Wave->FileSize(), 1652360u);
    // The length counts the whole file, header included: 1652360 bytes at 128 per millisecond is
    // 12909.
    EXPECT_EQ(w.Wave->WaveLength(), 12909u);
    EXPECT_EQ(w.Wave->Stream().Bytes(), file);
    EXPECT_TRUE(w.Wave->Header().IsWave());
    EXPECT_EQ(w.Wave->Header().FormatEx.BlockAlign, 8);

    // Buffers must stay pending here, so that exactly the first eight are written and the position
    // stands still.
    w.Output->AutoComplete = false;
    ASSERT_TRUE(w.Wave->Play());
    // A sixty-fourth of a second: 128000 / 64 = 2000 bytes.
    EXPECT_EQ(w.Wave->Player().BufferSize(), 2000u);
    ASSERT_EQ(w.Output->Written.size(), 8);
    EXPECT_EQ(w.Output->Written[0].Bytes, file.mid(44, 2000));
    // 16 000 bytes handed over at 128 bytes per millisecond.
    EXPECT_EQ(w.Wave->Position(), 125u);
    w.Output->Reset();
    EXPECT_FALSE(w.Wave->Play()); // already playing
    EXPECT_TRUE(w.Wave->Reset());
    EXPECT_EQ(w.Wave->Position(), 0u);
}

TEST(Wave, WaveLengthNeedsARiffSizeAndAThousandBytesPerSecond) {
    struct Case {
        const char* Name;
        QByteArray File;
        uint32_t Length;
    };
    TZoWaveFormatEx slow = Pcm(1, 8000, 8);
    slow.AvgBytesPerSec = 999;
    const QByteArray wave = PcmWave(Pcm(1, 8000, 8), Noise(16000 - 44, 12));
    // Bytes 4 to 7 hold the RIFF size, so replace(4, 4, ...) changes that field alone; four FF
    // bytes read as -1 when signed. The first case gives 16000 bytes / 8 per millisecond = 2000,
    // while 999 bytes per second is less than one whole byte per millisecond and gives 0.
    const Case cases[] = {
        {"8000 bytes per second", wave, 2000},
        {"999 bytes per second", PcmWave(slow, Noise(16000 - 44, 12)), 0},
        {"RIFF size 0", QByteArray(wave).replace(4, 4, QByteArray(4, '\0')), 0},
        {"RIFF size negative", QByteArray(wave).replace(4, 4, QByteArray(4, '\xFF')), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedWave w;
        w.Wave->LoadFromStream(TZoMemoryStream(c.File));
        EXPECT_EQ(w.Wave->WaveLength(), c.Length);
        // The file size comes from the stream, so it holds even where the length is 0.
        EXPECT_EQ(w.Wave->FileSize(), static_cast<uint32_t>(c.File.size()));
    }
}

TEST(Wave, MpegAfterAWaveLeavesNoWaveHeaderBehind) {
    ScriptedWave w;
    w.Wave->LoadFromStream(TZoMemoryStream(PcmWave(Pcm(1, 8000, 8), Noise(16000, 13))));
    // Makes sure there is a length to lose, or the zero below would prove nothing.
    ASSERT_GT(w.Wave->WaveLength(), 0u);
    const QByteArray mpeg = MpegFrames(5);
    w.Wave->LoadFromStream(TZoMemoryStream(mpeg));
    EXPECT_FALSE(w.Wave->Header().IsWave());
    EXPECT_EQ(w.Wave->WaveLength(), 0u);
    EXPECT_EQ(w.Wave->FileSize(), static_cast<uint32_t>(mpeg.size()));
    EXPECT_TRUE(w.Wave->Play());
    // 0x55 is the registered format tag of MPEG Layer 3.
    EXPECT_EQ(w.Output->Opened.last().Format.FormatTag, 0x55);
}

TEST(Wave, ClearForgetsTheSoundButThePlayerKeepsItsCopy) {
    ScriptedWave w;
    const QByteArray file = PcmWave(Pcm(1, 8000, 16), Noise(3000, 14));
    w.Wave->LoadFromStream(TZoMemoryStream(file));
    w.Wave->Clear();
    EXPECT_EQ(w.Wave->FileSize(), 0u);
    EXPECT_EQ(w.Wave->WaveLength(), 0u);
    EXPECT_TRUE(w.Wave->Stream().IsEmpty());
    EXPECT_FALSE(w.Wave->Header().IsWave());
    EXPECT_TRUE(w.Wave->Play());
    // 250 bytes is again a sixty-fourth of a second, at 16000 bytes per second.
    EXPECT_EQ(w.Output->Written[0].Bytes, file.mid(44, 250));
}

TEST(Wave, LoadingFromFilesAndOtherWaves) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = PcmWave(Pcm(1, 8000, 16), Noise(3000, 15));
    const QString path = dir.filePath(u"声音.wav"_s);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the bytes to disk before the wave reads the path.
    out.close();

    ScriptedWave a;
    a.Wave->LoadFromFile(dir.filePath(u"missing.wav"_s));
    // A missing file raises nothing and leaves the wave empty.
    EXPECT_EQ(a.Wave->FileSize(), 0u);
    a.Wave->LoadFromFile(path);
    EXPECT_EQ(a.Wave->Stream().Bytes(), file);
    // An empty stream is ignored.
    a.Wave->LoadFromStream(TZoMemoryStream());
    EXPECT_EQ(a.Wave->Stream().Bytes(), file);
    // Set away from the state of a new wave so that Assign has a loop flag to carry over.
    a.Wave->SetLoop(true);

    ScriptedWave b;
    b.Wave->Assign(*a.Wave);
    EXPECT_EQ(b.Wave->Stream().Bytes(), file);
    EXPECT_EQ(b.Wave->FileSize(), a.Wave->FileSize());
    EXPECT_EQ(b.Wave->WaveLength(), a.Wave->WaveLength());
    EXPECT_TRUE(b.Wave->Loop());
    EXPECT_EQ(b.Wave->Player().State(), wpStopped);
    ASSERT_TRUE(b.Wave->Play());
    EXPECT_EQ(b.Output->Written[0].Bytes, file.mid(44, 250));
    EXPECT_TRUE(b.Wave->Stop());
}
