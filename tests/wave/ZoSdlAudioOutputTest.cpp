#include "ComponentPack/ZoSdlAudioOutput.h"
#include "ComponentPack/ZoMpegDecoder.h"
#include "ComponentPack/ZoWavePlayer.h"
#include "ComponentPack/ZoWaveReader.h"

#include "WaveTestData.h"
#include "tests/QtPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace WaveTest;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// Plays through SDL's disk driver, which writes what the device plays to a file; with
// no delay it runs as fast as it is fed. The driver must open: a machine where it cannot
// fails these tests rather than skipping them.
class SdlDiskTest : public ::testing::Test {
protected:
    SdlDiskTest() {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", Recording.toLocal8Bit());
        qputenv("SDL_DISKAUDIODELAY", "0");
        Player.OnFinishedPlayback = [this](TZoWavePlayer*) { ++Finished; };
    }

    void Start(const QByteArray& file) {
        Player.LoadFromStream(TZoMemoryStream(file));
        ASSERT_TRUE(Player.Play())
            << "SDL disk audio did not open: " << Player.LastError().toStdString();
    }
    void PlayToEnd(const QByteArray& file) {
        ASSERT_NO_FATAL_FAILURE(Start(file));
        ASSERT_TRUE(RunUntil([&] { return Finished > 0; }, 30s)) << "playback never finished";
        EXPECT_EQ(Finished, 1);
        EXPECT_EQ(Player.State(), wpStopped);
        EXPECT_FALSE(Player.Output().IsOpen());
    }
    QByteArray Recorded() const {
        QFile file(Recording);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Recording.toStdString();
        return file.readAll();
    }

    // With no delay the driver plays far faster than real time: wait for progress, not time.
    void PlayUntil(qint64 bytes) {
        ASSERT_TRUE(RunUntil([&] { return Player.PlayedBytes() >= bytes; }, 30s));
        ASSERT_EQ(Player.State(), wpPlaying);
    }

    QTemporaryDir Dir;
    const QString Recording = Dir.filePath(u"played.raw"_s);
    TZoWavePlayer Player{std::make_unique<TZoSdlAudioOutput>()};
    int Finished = 0;
};

// Everything in the recording besides the one run of sound is silence.
void ExpectOnlySilenceAround(const QByteArray& recorded, const QByteArray& sound, char silence) {
    const qsizetype at = recorded.indexOf(sound);
    ASSERT_GE(at, 0) << "the sound is not in the recording as one run (" << recorded.size()
                     << " bytes recorded)";
    const QByteArray rest = recorded.left(at) + recorded.mid(at + sound.size());
    EXPECT_EQ(rest.count(silence), rest.size());
}

QByteArray Pcm24To32(const QByteArray& data) {
    QByteArray out;
    for (qsizetype i = 0; i + 2 < data.size(); i += 3)
        out += '\0' + data.mid(i, 3);
    return out;
}

} // namespace

TEST_F(SdlDiskTest, PcmReachesTheDeviceByteForByte) {
    struct Case {
        const char* Name;
        TZoWaveFormatEx Format;
        char Silence;
    };
    TZoWaveFormatEx floats = Pcm(2, 48000, 32);
    floats.FormatTag = TZoWaveFormatEx::IeeeFloat;
    const Case cases[] = {
        {"16-bit stereo 44100 Hz", Pcm(2, 44100, 16), '\0'},
        {"32-bit stereo 16000 Hz", Pcm(2, 16000, 32), '\0'},
        {"8-bit mono 8000 Hz", Pcm(1, 8000, 8), '\x80'},
        {"float stereo 48000 Hz", floats, '\0'},
    };
    uint32_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Finished = 0;
        // A third of a second, not a whole number of buffers.
        const QByteArray data =
            Noise(c.Format.AvgBytesPerSec / 3 / c.Format.BlockAlign * c.Format.BlockAlign, seed++);
        ASSERT_NO_FATAL_FAILURE(PlayToEnd(PcmWave(c.Format, data)));
        ExpectOnlySilenceAround(Recorded(), data, c.Silence);
    }
}

TEST_F(SdlDiskTest, TwentyFourBitSamplesBecomeThirtyTwo) {
    const QByteArray data = Noise(22050 * 6 / 4, 30); // a quarter second, stereo
    ASSERT_NO_FATAL_FAILURE(PlayToEnd(PcmWave(Pcm(2, 22050, 24), data)));
    ExpectOnlySilenceAround(Recorded(), Pcm24To32(data), '\0');
}

TEST_F(SdlDiskTest, LoopsFollowOneAnotherWithoutAGap) {
    const QByteArray data = Noise(20000, 31);
    Player.Loops = 3;
    ASSERT_NO_FATAL_FAILURE(PlayToEnd(PcmWave(Pcm(1, 22050, 16), data)));
    ExpectOnlySilenceAround(Recorded(), data.repeated(3), '\0');
}

TEST_F(SdlDiskTest, PauseAndResumeLoseNothing) {
    const QByteArray data = Noise(44100 * 4 * 10, 32); // ten seconds
    ASSERT_NO_FATAL_FAILURE(Start(PcmWave(Pcm(2, 44100, 16), data)));
    ASSERT_NO_FATAL_FAILURE(PlayUntil(100000));
    ASSERT_TRUE(Player.Pause());
    RunFor(50ms); // buffers already taken may still come back
    const qint64 handed = Player.PlayedBytes();
    RunFor(400ms);
    EXPECT_EQ(Player.State(), wpPaused);
    EXPECT_EQ(Player.PlayedBytes(), handed); // the device took nothing more
    ASSERT_TRUE(Player.Play());
    ASSERT_TRUE(RunUntil([&] { return Finished > 0; }, 30s));
    // The pause put silence in between; the sound itself has no zero byte.
    QByteArray recorded = Recorded();
    recorded.replace('\0', QByteArray());
    EXPECT_EQ(recorded, data);
}

TEST_F(SdlDiskTest, StopCutsPlaybackShortWithinItsWait) {
    const QByteArray data = Noise(44100 * 4 * 10, 33); // ten seconds
    ASSERT_NO_FATAL_FAILURE(Start(PcmWave(Pcm(2, 44100, 16), data)));
    ASSERT_NO_FATAL_FAILURE(PlayUntil(100000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Player.Stop());
    EXPECT_LT(clock.elapsed(), 1700);
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_FALSE(Player.Output().IsOpen());
    RunFor(50ms);
    EXPECT_EQ(Finished, 0);
    QByteArray recorded = Recorded();
    recorded.replace('\0', QByteArray());
    EXPECT_GT(recorded.size(), 0);
    EXPECT_LT(recorded.size(), data.size());
    EXPECT_TRUE(data.startsWith(recorded));
}

// MPEG in a WAVE file whose block align is a frame's size: one buffer holds some
// eighteen seconds of sound, so the device holds all of it at once.
TEST_F(SdlDiskTest, StopSilencesACompressedWaveAtOnce) {
    // Near real time: 20 ms for each 1024 samples (23 ms of sound).
    qputenv("SDL_DISKAUDIODELAY", "20");
    const QByteArray frames = MpegFrames(300); // 7.8 s
    const auto mpeg = Zo::ReadMpegLayout(frames);
    ASSERT_TRUE(mpeg.has_value());
    TZoWaveFormatEx format = mpeg->Format.Format;
    format.BlockAlign = 417;
    ASSERT_NO_FATAL_FAILURE(Start(Riff(format, 30, mpeg->Format.Extra, {{"data", frames}})));
    ASSERT_GT(Player.BufferSize(), static_cast<uint32_t>(frames.size()));
    RunFor(300ms);

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Player.Stop());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_FALSE(Player.Output().IsOpen());
    const qint64 recorded = QFileInfo(Recording).size();
    EXPECT_GT(recorded, 0);
    EXPECT_LT(recorded, 300 * 1152 * 2);
    RunFor(300ms);
    EXPECT_EQ(QFileInfo(Recording).size(), recorded); // nothing played after Stop
    EXPECT_EQ(Finished, 0);
}

TEST_F(SdlDiskTest, ResetDropsTheQueueAndCloses) {
    const QByteArray data = Noise(44100 * 4 * 10, 34);
    ASSERT_NO_FATAL_FAILURE(Start(PcmWave(Pcm(2, 44100, 16), data)));
    ASSERT_NO_FATAL_FAILURE(PlayUntil(100000));
    EXPECT_TRUE(Player.Reset());
    EXPECT_EQ(Player.State(), wpStopped);
    EXPECT_FALSE(Player.Output().IsOpen());
    // And plays again.
    ASSERT_NO_FATAL_FAILURE(PlayToEnd(PcmWave(Pcm(2, 44100, 16), data.left(20000))));
}

TEST_F(SdlDiskTest, MpegIsDecodedOnTheWay) {
    const QByteArray frames = MpegFrames(40); // about a second
    const QByteArray pcm = TZoMpegDecoder(44100, 1).Decode(frames);
    ASSERT_EQ(pcm.size(), 40 * 1152 * 2);
    ASSERT_NO_FATAL_FAILURE(PlayToEnd(QByteArray("junk before the first frame") + frames));
    const QByteArray recorded = Recorded();
    EXPECT_GE(recorded.indexOf(pcm), 0) << recorded.size() << " bytes recorded";
}

TEST_F(SdlDiskTest, FormatsTheDeviceCannotTakeAreRefused) {
    TZoWaveFormatEx adpcm = Pcm(1, 8000, 4);
    adpcm.FormatTag = 2;
    adpcm.BlockAlign = 256;
    TZoWaveFormatEx badAlign = Pcm(2, 8000, 16);
    badAlign.BlockAlign = 3;
    for (const TZoWaveFormatEx& f : {adpcm, badAlign, Pcm(1, 8000, 12), Pcm(9, 8000, 16)}) {
        Player.LoadFromStream(
            TZoMemoryStream(WaveTest::Riff(f, 18, {}, {{"data", Noise(4000, 35)}})));
        EXPECT_FALSE(Player.Play());
        EXPECT_EQ(Player.LastError(), u"MM System Error: 32"_s);
        EXPECT_EQ(Player.State(), wpStopped);
    }
}

TEST_F(SdlDiskTest, AFailedPlayBeepsWhenAsked) {
    auto& sdl = static_cast<TZoSdlAudioOutput&>(Player.Output());
    Player.BeepAtLeast = true;
    Player.LoadFromStream(TZoMemoryStream(QByteArray(100, 'x')));
    EXPECT_FALSE(Player.Play());
    EXPECT_TRUE(sdl.IsBeeping());
    ASSERT_TRUE(RunUntil([&] { return !sdl.IsBeeping(); }, 10s));
    // 150 ms of 16-bit samples at 22050 Hz, a tone rather than silence.
    const QByteArray recorded = Recorded();
    EXPECT_GE(recorded.size(), 3307 * 2);
    EXPECT_GT(recorded.size() - recorded.count('\0'), 4000);
}
