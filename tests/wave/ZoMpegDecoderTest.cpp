/*
 * Feeds the MPEG decoder hand-built mono frames and checks the PCM that comes back. Results are
 * compared between runs: whole input against pieces, and a fresh decoder against one that has been
 * reset.
 */
#include "ComponentPack/ZoMpegDecoder.h"

#include "WaveTestData.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MpegDecoder, DecodesHandBuiltLayer3Frames) {
    const QByteArray frames = WaveTest::MpegFrames(10);
    TZoMpegDecoder decoder(44100, 1);
    const QByteArray pcm = decoder.Decode(frames);
    // 1152 samples of 16 bits per frame, every frame complete.
    EXPECT_EQ(pcm.size(), 10 * 1152 * 2);
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 100); // a tone, not silence
}

TEST(MpegDecoder, PiecesOfAnySizeGiveTheSamePcm) {
    const QByteArray frames = WaveTest::MpegFrames(6);
    const QByteArray whole = TZoMpegDecoder(44100, 1).Decode(frames);
    // A frame is 417 bytes: pieces of 1 and 100 cut inside it, 417 matches it, and 689, which is
    // 44100 / 64, runs over into the next one.
    for (const qsizetype piece : {1, 100, 417, 689}) {
        SCOPED_TRACE(piece);
        TZoMpegDecoder decoder(44100, 1);
        QByteArray pcm;
        for (qsizetype at = 0; at < frames.size(); at += piece)
            pcm += decoder.Decode(
                QByteArrayView(frames).sliced(at, std::min(piece, frames.size() - at)));
        EXPECT_EQ(pcm, whole);
    }
}

TEST(MpegDecoder, ResetStartsTheStreamAfresh) {
    const QByteArray frames = WaveTest::MpegFrames(3);
    TZoMpegDecoder decoder(44100, 1);
    const QByteArray first = decoder.Decode(frames);
    decoder.Decode(frames.left(200)); // half a frame waits...
    decoder.Reset();                  // ...and is forgotten
    // Equal PCM shows that neither the 200 waiting bytes nor any state of the earlier frames leaks
    // into the new stream.
    EXPECT_EQ(decoder.Decode(frames), first);
    EXPECT_TRUE(decoder.Decode("no mpeg here").isEmpty());
}
