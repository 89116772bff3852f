/*
 * Drives the wave player over a scripted output that records what is opened, written and called. A
 * buffer goes back to the player through CompleteNext, or without a call from the test when
 * AutoComplete is set, and the event loop must then run before the player refills it. The recorded
 * writes show slicing, looping and where playback starts; the recorded calls show how Stop, Reset
 * and failures treat the device.
 */
#include "ComponentPack/ZoWavePlayer.h"
#include "ComponentPack/ZoScriptedAudioOutput.h"
#include "ComponentPack/ZoStreamErrors.h"

#include "WaveTestData.h"
#include "tests/QtPrinters.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace WaveTest;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// 8000 Hz, 16-bit mono: buffers of 250 bytes; 3000 bytes of sound make 12 of them.
class WavePlayerTest : public ::testing::Test {
protected:
    WavePlayerTest() {
        auto output = std::make_unique<TZoScriptedAudioOutput>();
        // Taken before the move, which leaves the local pointer empty. The player owns the output,
        // so this plain pointer is good only while Player lives.
        Output = output.get();
        Player = std::make_unique<TZoWavePlayer>(std::move(output));
        Player->OnFinishedPlayback = [this](TZoWavePlayer* sender) {
            EXPECT_EQ(sender, Player.get());
            ++Finished;
        };
    }
    // Output can still be used here: the members, Player among them, are destroyed after this body
    // has run.
    ~WavePlayerTest() override {
        // Nothing left queued, so tearing down never waits.
        Output->AutoComplete = true;
        Output->Reset();
    }

    void Load(const QByteArray& file) { Player->LoadFromStream(TZoMemoryStream(file)); }

    // Hands back queued buffers one by one, letting the player refill each, until none
    // is left.
    void CompleteAll() {
        // The event loop has to run after each return so that the refill joins the queue before
        // the next check. Without it the eight queued buffers would drain, CompleteNext would give
        // false and the rest of the sound would stay unwritten.
        while (Output->CompleteNext())
            RunFor(0ms);
        RunFor(0ms);
    }

    const QByteArray Data = Noise(3000, 7);
    TZoScriptedAudioOutput* Output = nullptr;
    std::unique_ptr<TZoWavePlayer> Player;
    int Finished = 0;
};

} // namespace

TEST_F(WavePlayerTest, PlaysTheDataInBuffersOfASixtyFourthOfASecond) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    ASSERT_TRUE(Player->Play()) << Player->LastError().toStdString();
    EXPECT_EQ(Player->State(), wpPlaying);
    // 8000 samples of 2 bytes are 16000 bytes a second, and a 64th of that is 250.
    EXPECT_EQ(Player->BufferSize(), 250u);
    ASSERT_EQ(Output->Opened.size(), 1);
    EXPECT_EQ(Output->Opened[0].Format, Pcm(1, 8000, 16));
    // All eight buffers are queued at once, in order.
    ASSERT_EQ(Output->Written.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Output->Written[i].Index, i);
        EXPECT_EQ(Output->Written[i].Bytes, Data.mid(i * 250, 250));
    }
    EXPECT_EQ(Player->PlayingBufferCount(), 8);

    // A returned buffer is refilled with the next slice and queued again under its index.
    Output->CompleteNext();
    // The returned buffer is only noticed here; until the loop runs there are still eight writes.
    RunFor(0ms);
    ASSERT_EQ(Output->Written.size(), 9);
    EXPECT_EQ(Output->Written[8].Index, 0);
    // The first eight slices cover bytes 0 to 1999, so the ninth starts at 2000.
    EXPECT_EQ(Output->Written[8].Bytes, Data.mid(2000, 250));
    EXPECT_EQ(Player->PlayingBufferCount(), 8);

    // Nine slices make 2250 bytes; the last three are written while the queue drains.
    CompleteAll();
    EXPECT_EQ(Output->WrittenBytes(), Data);
    EXPECT_EQ(Finished, 1);
    EXPECT_EQ(Player->State(), wpStopped);
    EXPECT_EQ(Player->PlayingBufferCount(), 0);
    EXPECT_FALSE(Output->IsOpen());
    // A natural end also resets the device before closing it, and the order of the two calls is
    // fixed here.
    EXPECT_EQ(Output->Calls.mid(Output->Calls.size() - 2), QStringList({u"Reset"_s, u"Close"_s}));
}

TEST_F(WavePlayerTest, LoopsPlaysThatManyTimesThenFinishesOnce) {
    struct Case {
        int32_t Loops;
        int Plays;
    };
    // Counts of 0 and below still play the sound once.
    for (const Case c : {Case{3, 3}, Case{2, 2}, Case{1, 1}, Case{0, 1}, Case{-5, 1}}) {
        SCOPED_TRACE(c.Loops);
        // The rows share one player and one output, so the record and the counter start again for
        // each.
        Output->Written.clear();
        Finished = 0;
        Load(PcmWave(Pcm(1, 8000, 16), Data));
        Player->Loops = c.Loops;
        Output->AutoComplete = true;
        ASSERT_TRUE(Player->Play());
        ASSERT_TRUE(RunUntil([&] { return Finished > 0; }, 5s));
        // Extra time in which a second finish or a late write would show up.
        RunFor(20ms);
        EXPECT_EQ(Output->WrittenBytes(), Data.repeated(c.Plays));
        EXPECT_EQ(Finished, 1);
        EXPECT_EQ(Player->State(), wpStopped);
        EXPECT_FALSE(Output->IsOpen());
    }
}

TEST_F(WavePlayerTest, LoopsWithSoundShorterThanTheEightBuffers) {
    const QByteArray shortData = Noise(600, 9); // two full buffers and a part
    Load(PcmWave(Pcm(1, 8000, 16), shortData));
    Player->Loops = 3;
    ASSERT_TRUE(Player->Play());
    // One pass is 250 + 250 + 100 bytes, three buffers. The other five stay idle: the next pass is
    // not queued until buffers come back.
    EXPECT_EQ(Output->Written.size(), 3);
    CompleteAll();
    EXPECT_EQ(Output->WrittenBytes(), shortData.repeated(3));
    EXPECT_EQ(Finished, 1);
}

TEST_F(WavePlayerTest, LoopRepeatsUntilReset) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    Player->Loop = true;
    Player->Loops = 2; // Loop wins
    ASSERT_TRUE(Player->Play());
    // With the first 8 writes, 60 refills make 68 writes or 17000 bytes, enough for the five
    // passes of 3000 bytes compared below.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(Output->CompleteNext());
        RunFor(0ms);
    }
    EXPECT_EQ(Output->WrittenBytes().left(5 * 3000), Data.repeated(5));
    EXPECT_EQ(Player->State(), wpPlaying);
    EXPECT_EQ(Finished, 0);

    const qsizetype written = Output->Written.size();
    EXPECT_TRUE(Player->Reset());
    // Lets the notices of the buffers handed back by Reset arrive; they must not start a refill,
    // even with Loop set.
    RunFor(10ms);
    EXPECT_EQ(Output->Written.size(), written);
    EXPECT_EQ(Player->State(), wpStopped);
    EXPECT_FALSE(Output->IsOpen());
    EXPECT_EQ(Finished, 0);
}

// Walks one player through its states in sequence. Each step starts from the state the step before
// it left, so moving or removing one changes what the later ones test.
TEST_F(WavePlayerTest, StateTable) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));

    // Stopped: Stop and Pause refuse and touch nothing.
    EXPECT_FALSE(Player->Stop());
    EXPECT_FALSE(Player->Pause());
    // A refusal in the stopped state is decided by the player alone; the device sees no call at
    // all.
    EXPECT_TRUE(Output->Calls.isEmpty());

    ASSERT_TRUE(Player->Play());
    // Playing: Play refuses and opens nothing more.
    EXPECT_FALSE(Player->Play());
    EXPECT_EQ(Output->Opened.size(), 1);
    EXPECT_EQ(Output->Written.size(), 8);

    ASSERT_TRUE(Player->Pause());
    EXPECT_EQ(Player->State(), wpPaused);
    EXPECT_TRUE(Output->IsPaused());
    // Paused: Play resumes the same playback.
    ASSERT_TRUE(Player->Play());
    EXPECT_EQ(Player->State(), wpPlaying);
    EXPECT_FALSE(Output->IsPaused());
    EXPECT_EQ(Output->Opened.size(), 1);
    // Pause toggles.
    ASSERT_TRUE(Player->Pause());
    // The second Pause in a row resumes, so from the paused state Pause and Play lead to the same
    // place.
    ASSERT_TRUE(Player->Pause());
    EXPECT_EQ(Player->State(), wpPlaying);

    // Reset: stopped at once, the queued buffers given back and not refilled.
    const qsizetype written = Output->Written.size();
    ASSERT_TRUE(Player->Reset());
    EXPECT_EQ(Player->State(), wpStopped);
    EXPECT_EQ(Output->PendingCount(), 0);
    RunFor(10ms);
    EXPECT_EQ(Output->Written.size(), written);
    EXPECT_FALSE(Output->IsOpen());
    EXPECT_EQ(Finished, 0);
    EXPECT_EQ(Player->PlayingBufferCount(), 0);
    EXPECT_FALSE(Player->Stop());
    // Nothing open: the device has nothing to reset.
    EXPECT_FALSE(Player->Reset());

    // And it plays again from the start.
    ASSERT_TRUE(Player->Play());
    // Play queues eight slices, so the last write is the eighth, from byte 1750. The first write
    // after the Reset, at index written, must be the start of the data.
    EXPECT_EQ(Output->Written.last().Bytes, Data.mid(7 * 250, 250));
    EXPECT_EQ(Output->Written[written].Bytes, Data.left(250));
}

// A refused pause or restart leaves the state as it was. A refused Reset differs: it gives false,
// yet the player ends up stopped.
TEST_F(WavePlayerTest, RefusalsOfTheDeviceAreReportedAsFalse) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    ASSERT_TRUE(Player->Play());
    Output->RefusePause = true;
    EXPECT_FALSE(Player->Pause());
    EXPECT_EQ(Player->State(), wpPlaying);
    Output->RefusePause = false;
    ASSERT_TRUE(Player->Pause());
    Output->RefuseRestart = true;
    EXPECT_FALSE(Player->Play());
    EXPECT_EQ(Player->State(), wpPaused);
    Output->RefuseReset = true;
    EXPECT_FALSE(Player->Reset());
    EXPECT_EQ(Player->State(), wpStopped);
}

TEST_F(WavePlayerTest, StopWhilePlayingResetsTheDeviceBeforeItWaits) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    ASSERT_TRUE(Player->Play());
    // Cleared so that the comparison below holds only the calls made by Stop.
    Output->Calls.clear();
    const qsizetype written = Output->Written.size();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Player->Stop());
    // The reset handed every queued buffer back, so there was nothing to wait for.
    EXPECT_LT(clock.elapsed(), 1000);
    // Stop tries to close first. The device refuses while buffers are queued, the reset hands them
    // back, and the second close goes through.
    EXPECT_EQ(Output->Calls, QStringList({u"Close refused"_s, u"Reset"_s, u"Close"_s}));
    EXPECT_FALSE(Output->IsOpen());
    EXPECT_EQ(Output->PendingCount(), 0);
    EXPECT_EQ(Player->State(), wpStopped);
    EXPECT_EQ(Player->PlayingBufferCount(), 0);

    // Nothing more reaches the device.
    RunFor(20ms);
    EXPECT_FALSE(Output->CompleteNext());
    EXPECT_EQ(Output->Written.size(), written);
    EXPECT_EQ(Finished, 0);
}

// Covers the path where neither closing nor resetting frees the buffers, and then what a late
// return of those buffers may do to the player.
TEST_F(WavePlayerTest, StopWaitsForQueuedBuffersAndGivesUpWhenTheyStay) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    ASSERT_TRUE(Player->Play());
    // The device refuses the reset and never gives its buffers back: Stop waits
    // 16 x 100 ms, then fails.
    Output->RefuseReset = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Player->Stop());
    // The full wait is 1600 ms; the lower bound leaves 100 ms for coarse timers, the upper one
    // allows for a slow machine.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(Player->State(), wpStopped);
    // Giving up leaves the device open although the player already counts as stopped.
    EXPECT_TRUE(Output->IsOpen());
    Output->RefuseReset = false;

    // Buffers coming back now are not refilled, and the next Play starts afresh.
    const qsizetype written = Output->Written.size();
    CompleteAll();
    EXPECT_EQ(Output->Written.size(), written);
    EXPECT_EQ(Finished, 0);
    ASSERT_TRUE(Player->Play()) << Player->LastError().toStdString();
    // A second opening: the new playback does not carry on with the one that the failed Stop left
    // behind.
    EXPECT_EQ(Output->Opened.size(), 2);
    EXPECT_EQ(Output->Written.last().Bytes, Data.mid(7 * 250, 250));
}

TEST_F(WavePlayerTest, StopWhilePausedDropsTheQueueAndCloses) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    ASSERT_TRUE(Player->Play());
    ASSERT_TRUE(Player->Pause());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Player->Stop());
    // Far below the 1600 ms that Stop waits at most, so the queue was dropped and not waited for.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(Player->State(), wpStopped);
    EXPECT_FALSE(Output->IsOpen());
    EXPECT_EQ(Player->PlayingBufferCount(), 0);
}

TEST_F(WavePlayerTest, StopWithNothingQueuedClosesAtOnce) {
    Load(PcmWave(Pcm(1, 8000, 16), Data));
    // Each buffer is returned as soon as it is written. The queue is therefore empty when Stop is
    // called, while the notices still wait for the event loop.
    Output->AutoComplete = true;
    ASSERT_TRUE(Player->Play());
    EXPECT_TRUE(Player->Stop());
    EXPECT_FALSE(Output->IsOpen());
    RunFor(10ms);
    EXPECT_EQ(Output->Written.size(), 8); // the notices already posted change nothing
    EXPECT_EQ(Finished, 0);
}

// Each row runs without and with BeepAtLeast. Errors of the device and errors in the file must
// leave the same state behind: stopped, closed and nothing queued.
TEST_F(WavePlayerTest, FailuresEndStoppedWithFalseAndTheOptionalBeep) {
    struct Case {
        const char* Name;
        QByteArray File;
        int OpenError;
        QString Error;
    };
    QByteArray text;
    // The shift binds tighter than the comparison, so the text grows to at least 1048576 bytes.
    // That makes the search for a frame long enough for the time limit below to mean something.
    while (text.size() < 1 << 20)
        text += "Plain text that is no sound at all. ";
    // In the truncated row the data chunk's header takes bytes 36 to 43, so keeping 42 cuts its
    // size field in half. OpenError is 0 in the rows where the file itself is at fault.
    const Case cases[] = {
        {"device refuses the format", PcmWave(Pcm(1, 8000, 16), Data), 32,
         u"MM System Error: 32"_s},
        {"neither WAVE nor MPEG", text, 0, u"Neither a WAVE file nor MPEG audio"_s},
        {"truncated chunk header", PcmWave(Pcm(1, 8000, 16), Data).left(42), 0,
         u"Neither a WAVE file nor MPEG audio"_s},
        {"reserved MPEG sample rate", QByteArray("\xFF\xFB\x9C\x00", 4) + QByteArray(200, 'x'), 0,
         u"Neither a WAVE file nor MPEG audio"_s},
        {"empty data chunk", PcmWave(Pcm(1, 8000, 16), {}), 0, u"No sound data"_s},
        {"zero block align", Riff(Pcm(1, 8000, 0), 16, {}, {{"data", Data}}), 0,
         u"No sound data"_s},
    };
    for (const bool beep : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(beep);
            // Without this, a beep from an earlier row would still be found in the record.
            Output->Calls.clear();
            Output->OpenError = c.OpenError;
            Player->BeepAtLeast = beep;
            Load(c.File);
            QElapsedTimer clock;
            clock.start();
            EXPECT_FALSE(Player->Play());
            EXPECT_LT(clock.elapsed(), 2000);
            EXPECT_EQ(Player->LastError(), c.Error);
            EXPECT_EQ(Player->State(), wpStopped);
            EXPECT_EQ(Player->PlayingBufferCount(), 0);
            EXPECT_FALSE(Output->IsOpen());
            EXPECT_EQ(Output->Calls.contains(u"Beep"_s), beep);
        }
    }
    EXPECT_EQ(Finished, 0);
}

TEST_F(WavePlayerTest, PlaysMpegFromTheFirstFrame) {
    const QByteArray frames = MpegFrames(4);
    Load(QByteArray("ID3-ish junk") + frames);
    Output->AutoComplete = true;
    ASSERT_TRUE(Player->Play()) << Player->LastError().toStdString();
    EXPECT_EQ(Output->Opened[0].Format.FormatTag, 0x55);
    // The size follows the sample rate times the block align of 1, giving 689. The byte rate would
    // give 16000 / 64 = 250 instead.
    EXPECT_EQ(Player->BufferSize(), 44100u / 64);
    ASSERT_TRUE(RunUntil([&] { return Finished > 0; }, 5s));
    // The output gets the frames still encoded, with the junk before the first one left out.
    EXPECT_EQ(Output->WrittenBytes(), frames);
}

TEST_F(WavePlayerTest, LoadingKeepsACopyAndReadsTheHeader) {
    // Too short a file throws while loading. The 42-byte file among the failure cases loads and is
    // refused only by Play.
    EXPECT_THROW(Load(Data.left(39)), EReadError);
    EXPECT_THROW(Load(Data.left(1)), EReadError);
    // What was copied before the header failed is no sound.
    EXPECT_FALSE(Player->Play());

    const QByteArray file = PcmWave(Pcm(2, 16000, 32), Data);
    // Loading works again after the two failures, and the new header replaces the old one.
    Load(file);
    EXPECT_TRUE(Player->WAVHeader().IsWave());
    EXPECT_EQ(Player->WAVHeader().FormatEx.SamplesPerSec, 16000u);
    // Empty data changes nothing.
    Player->LoadFromStream(TZoMemoryStream());
    EXPECT_EQ(Player->WAVHeader().FormatEx.SamplesPerSec, 16000u);

    EXPECT_THROW(Player->LoadFromFile(u"/nonexistent/quillon.wav"_s), EFOpenError);
}
