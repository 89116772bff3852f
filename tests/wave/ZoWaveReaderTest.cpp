/*
 * Checks how format and sound data are found in WAVE and MPEG bytes. The WAVE cases build files
 * chunk by chunk and give the expected offsets as sums of header, body and pad sizes. The MPEG
 * cases put a four-byte frame header at a known place and check the format record derived from it.
 * Input that cannot be read must give an empty optional.
 */
#include "ComponentPack/ZoWaveReader.h"

#include "WaveTestData.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

using namespace WaveTest;

namespace {

// DataEnd is one past the last byte and follows the size the data chunk states, so it may lie
// beyond the end of the file.
struct LayoutCase {
    const char* Name;
    QByteArray File;
    qint64 DataStart;
    qint64 DataEnd;
    TZoWaveFormatEx Format; // as the device is to be opened, extra size included
    QByteArray Extra;
};

// Its extra size of 2 fits the two extra bytes most rows append; rows that need another count go
// through WithExtraSizeField.
TZoWaveFormatEx Adpcm() {
    TZoWaveFormatEx f;
    f.FormatTag = 0x11; // IMA ADPCM
    f.Channels = 1;
    f.SamplesPerSec = 8000;
    f.AvgBytesPerSec = 4055;
    f.BlockAlign = 256;
    f.BitsPerSample = 4;
    f.ExtraSize = 2;
    return f;
}

// Used to patch size fields inside built files. The first two bytes of the result serve as a
// 16-bit field for values up to 0xFFFF.
QByteArray LE32(uint32_t value) {
    QByteArray bytes;
    Zo::AppendLE32(bytes, value);
    return bytes;
}

// Works on a copy and changes only the count in the record, not the extra bytes in the chunk, so a
// case can make the two disagree.
TZoWaveFormatEx WithExtraSizeField(TZoWaveFormatEx f, uint16_t extraSize) {
    f.ExtraSize = extraSize;
    return f;
}

// Only the tag differs from 32-bit PCM, but a tag other than PCM is what makes the extra-size
// field count.
TZoWaveFormatEx Floats() {
    TZoWaveFormatEx f = Pcm(2, 44100, 32);
    f.FormatTag = TZoWaveFormatEx::IeeeFloat;
    return f;
}

// 17 bytes: an odd-sized chunk body.
const QByteArray OddList("INFOISFT\x05\0\0\0Quill", 17);

// In the canonical file 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data header put
// the sound at 44. A chunk in between adds 8 plus its body, and one more if the body is odd: the
// 17-byte LIST moves the sound to 44 + 8 + 17 + 1 = 70.
std::vector<LayoutCase> LayoutCases() {
    const TZoWaveFormatEx pcm = Pcm(2, 44100, 16);
    // The same sound for each row, because the test looks for exactly these 100 bytes at
    // DataStart.
    const QByteArray data = Noise(100, 1);
    return {
        {"canonical", PcmWave(pcm, data), 44, 144, pcm, {}},
        // The chunk search starts at 20 + 18 = 38 and finds "data" there.
        {"format chunk of 18 bytes", Riff(pcm, 18, {}, {{"data", data}}), 46, 146, pcm, {}},
        {"LIST before data",
         Riff(pcm, 16, {}, {{"LIST", QByteArray("INFOISFT\x06\0\0\0Quill\0", 18)}, {"data", data}}),
         44 + 8 + 18,
         44 + 8 + 18 + 100,
         pcm,
         {}},
        {"two chunks before data",
         Riff(pcm, 16, {},
              {{"fact", QByteArray(4, 'x')}, {"junk", QByteArray(10, 'y')}, {"data", data}}),
         44 + 12 + 18,
         44 + 12 + 18 + 100,
         pcm,
         {}},
        // An odd-sized body is followed by a pad byte.
        {"odd-sized LIST before data",
         Riff(pcm, 16, {}, {{"LIST", OddList}, {"data", data}}),
         44 + 8 + 17 + 1,
         44 + 8 + 17 + 1 + 100,
         pcm,
         {}},
        {"odd-sized LIST before the format chunk",
         RiffOf({{"LIST", OddList}, FormatChunk(pcm, 16, {}), {"data", data}}),
         12 + 8 + 17 + 1 + 24 + 8,
         12 + 8 + 17 + 1 + 24 + 8 + 100,
         pcm,
         {}},
        {"odd-sized format chunk",
         Riff(WithExtraSizeField(Adpcm(), 1), 19, QByteArray("\x07", 1), {{"data", data}}),
         20 + 19 + 1 + 8, 20 + 19 + 1 + 8 + 100, WithExtraSizeField(Adpcm(), 1),
         QByteArray("\x07", 1)},
        // The two extra bytes sit at 38-39 and the chunk search starts at 20 + 20.
        {"non-PCM with 2 extra bytes",
         Riff(Adpcm(), 20, QByteArray("\xF9\x01", 2), {{"data", data}}), 48, 148, Adpcm(),
         QByteArray("\xF9\x01", 2)},
        // A 16-byte format chunk has no extra-size field: the bytes after it are the next
        // chunk's id.
        {"non-PCM format chunk of 16 bytes before another chunk",
         Riff(Floats(), 16, {}, {{"fact", LE32(25)}, {"data", data}}),
         36 + 12 + 8,
         36 + 12 + 8 + 100,
         Floats(),
         {}},
        // PCM ignores whatever its extra-size field says.
        {"PCM with a stray extra size",
         Riff(WithExtraSizeField(pcm, 0xFFFF), 18, {}, {{"data", data}}),
         46,
         146,
         pcm,
         {}},
        // Without any "fmt " chunk the first chunk is taken for it, whatever its id.
        {"format chunk under another id",
         RiffOf({{"FMT ", FormatChunk(pcm, 16, {}).Body}, {"data", data}}),
         44,
         144,
         pcm,
         {}},
        // A data chunk longer than the file still plays what there is.
        {"data size past the end",
         PcmWave(pcm, data).replace(40, 4, LE32(4096)),
         44,
         44 + 4096,
         pcm,
         {}},
    };
}

} // namespace

TEST(WaveLayout, FindsFormatAndData) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.Name);
        const auto layout = Zo::ReadWaveLayout(c.File);
        // Recorded as a failure and skipped, since a fatal assertion would leave the test and hide
        // the rows that follow.
        if (!layout) {
            ADD_FAILURE() << "not read as a WAVE file";
            continue;
        }
        EXPECT_EQ(layout->DataStart, c.DataStart);
        EXPECT_EQ(layout->DataEnd, c.DataEnd);
        EXPECT_EQ(layout->Format.Format, c.Format);
        EXPECT_EQ(layout->Format.Extra, c.Extra);
        // The record handed to the device must count the extra bytes really kept: the stray 0xFFFF
        // of the PCM row has to come out as 0.
        EXPECT_EQ(layout->Format.Format.ExtraSize, c.Extra.size());
        // Compares the bytes themselves, so an offset that is wrong in both the reader and the
        // table would still be caught.
        EXPECT_EQ(c.File.mid(layout->DataStart, 100), Noise(100, 1));
    }
}

TEST(WaveLayout, HeaderFieldsAreReadLittleEndian) {
    const QByteArray file = PcmWave(Pcm(2, 16000, 32), Noise(16, 2));
    const TZoWAVHeader h = TZoWAVHeader::FromBytes(file);
    EXPECT_TRUE(h.IsWave());
    // The RIFF size leaves out its own 8-byte header: the file has 44 + 16 = 60 bytes and the
    // field says 52.
    EXPECT_EQ(h.FileSize, file.size() - 8);
    EXPECT_EQ(h.FormatSize, 16);
    EXPECT_EQ(h.FormatEx.FormatTag, 1);
    EXPECT_EQ(h.FormatEx.Channels, 2);
    EXPECT_EQ(h.FormatEx.SamplesPerSec, 16000u);
    // 16000 frames a second of 2 channels with 4 bytes each; one such frame is the block align of
    // 8.
    EXPECT_EQ(h.FormatEx.AvgBytesPerSec, 128000u);
    EXPECT_EQ(h.FormatEx.BlockAlign, 8);
    EXPECT_EQ(h.FormatEx.BitsPerSample, 32);
}

TEST(WaveLayout, RefusesWhatIsNotAWholeWaveHeader) {
    const TZoWaveFormatEx pcm = Pcm(1, 8000, 8);
    const QByteArray good = PcmWave(pcm, Noise(64, 3));
    struct Case {
        const char* Name;
        QByteArray File;
    };
    // The data chunk's id is at 36 and its size at 40, so cuts at 39, 40 and 43 all leave its
    // header incomplete. The patches hit the format chunk's size at 16, the extra-size field at 20
    // + 16 = 36, and at 40 the size of the chunk that follows a 16-byte format.
    const Case cases[] = {
        {"empty", {}},
        {"39 bytes", good.left(39)},
        {"no data chunk header", good.left(40)},
        {"cut inside the data chunk header", good.left(43)},
        {"not WAVE", QByteArray(good).replace(8, 4, "AVI ")},
        {"format chunk larger than the file",
         Riff(pcm, 16, {}, {{"data", Noise(8, 4)}}).replace(16, 4, LE32(0xFFF0))},
        {"extra bytes past the end",
         Riff(Adpcm(), 18, {}, {{"data", Noise(4, 4)}}).replace(36, 2, LE32(0xFF).left(2))},
        // Four extra bytes named, two in the chunk: the other two would be the next chunk's.
        {"extra bytes past the format chunk",
         Riff(WithExtraSizeField(Adpcm(), 4), 20, QByteArray("\xF9\x01", 2),
              {{"data", Noise(64, 4)}})},
        {"format chunk too short for the record", Riff(pcm, 14, {}, {{"data", Noise(64, 4)}})},
        {"chunks but no data chunk", Riff(pcm, 16, {}, {{"LIST", QByteArray(8, 'z')}})},
        {"chunk size walks off the end",
         Riff(pcm, 16, {}, {{"LIST", QByteArray(8, 'z')}}).replace(40, 4, LE32(0xFFFFFFFF))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The last row needs offsets wider than 32 bits: 44 + 0xFFFFFFFF would wrap to 43 and lead
        // the walk back into the file.
        EXPECT_FALSE(Zo::ReadWaveLayout(c.File).has_value());
    }
}

namespace {

// b1 completes the sync and holds version and layer; b2 holds the bit-rate index, the sample-rate
// index and the padding bit; the top two bits of b3 are the channel mode. For example, a b2 of
// 0x9A in MPEG-1 Layer III is bit-rate index 9 (128 kbit/s), sample-rate index 2 (32000 Hz) and
// padding set.
QByteArray Header(uint8_t b1, uint8_t b2, uint8_t b3) {
    QByteArray h(4, '\0');
    h[0] = static_cast<char>(0xFF);
    h[1] = static_cast<char>(b1);
    h[2] = static_cast<char>(b2);
    h[3] = static_cast<char>(b3);
    return h;
}

} // namespace

TEST(MpegLayout, BuildsTheLayer3FormatRecordFromTheFirstFrame) {
    const QByteArray frames = MpegFrames(3);
    const auto layout = Zo::ReadMpegLayout(frames);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->DataStart, 0);
    EXPECT_EQ(layout->DataEnd, frames.size());
    const TZoWaveFormatEx& f = layout->Format.Format;
    EXPECT_EQ(f.FormatTag, 0x55);
    EXPECT_EQ(f.Channels, 1);
    EXPECT_EQ(f.SamplesPerSec, 44100u);
    // 128 kbit/s divided by 8.
    EXPECT_EQ(f.AvgBytesPerSec, 16000u);
    // With a block of one byte, buffers may be cut anywhere, even in the middle of a frame.
    EXPECT_EQ(f.BlockAlign, 1);
    EXPECT_EQ(f.BitsPerSample, 0);
    EXPECT_EQ(f.ExtraSize, 12);
    // id 1, flags 2 (no padding), block size 1152 * 16000 / 44100 = 417, 1 frame, delay 1393
    EXPECT_EQ(layout->Format.Extra,
              QByteArray("\x01\x00\x02\x00\x00\x00\xA1\x01\x01\x00\x71\x05", 12));
}

TEST(MpegLayout, ReadsRateBitRateChannelsAndPadding) {
    struct Case {
        const char* Name;
        QByteArray Bytes;
        qint64 Start;
        uint32_t Rate;
        uint32_t AvgBytes;
        uint16_t Channels;
        uint32_t Flags;
    };
    const QByteArray junk(5000, 'j');
    // AvgBytes is the bit rate over 8, and Flags is 1 with the padding bit set and 2 without. The
    // index tables depend on version and layer: index 8 in the MPEG-2 row means 64 kbit/s, while
    // MPEG-1 Layer III would read it as 112.
    const Case cases[] = {
        {"48 kHz stereo 320 kbit/s", Header(0xFB, 0xE4, 0x00), 0, 48000, 40000, 2, 2},
        {"32 kHz joint stereo padded", Header(0xFB, 0x9A, 0x40), 0, 32000, 16000, 2, 1},
        {"after junk", junk + Header(0xFB, 0x50, 0xC0), 5000, 44100, 8000, 1, 2},
        // The header straddles the 4096-byte windows of a windowed scan.
        {"across a 4096 boundary", junk.left(4095) + Header(0xFB, 0x90, 0x00), 4095, 44100, 16000,
         2, 2},
        // FF F0: layer bits 00 are no frame; the scan goes on.
        {"reserved layer skipped", QByteArray("\xFF\xF0\x00\x00", 4) + Header(0xFB, 0x90, 0xC0), 4,
         44100, 16000, 1, 2},
        {"MPEG-2 Layer III", Header(0xF3, 0x80, 0xC0), 0, 22050, 8000, 1, 2},
        {"Layer II", Header(0xFD, 0xA0, 0x00), 0, 44100, 24000, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only zero bytes follow the header, so a single one must be enough, with no second frame
        // to confirm it.
        const auto layout = Zo::ReadMpegLayout(c.Bytes + QByteArray(10, '\0'));
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->DataStart, c.Start);
        EXPECT_EQ(layout->Format.Format.SamplesPerSec, c.Rate);
        EXPECT_EQ(layout->Format.Format.AvgBytesPerSec, c.AvgBytes);
        EXPECT_EQ(layout->Format.Format.Channels, c.Channels);
        // The flags are a 32-bit value after the 2-byte id.
        EXPECT_EQ(Zo::ReadLE32(layout->Format.Extra, 2), c.Flags);
    }
}

TEST(MpegLayout, FindsNothingWithoutAUsableHeader) {
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    QByteArray text;
    while (text.size() < 1 << 20)
        text += "Neither a WAVE file nor MPEG audio, just text. ";
    // The text is plain ASCII and has no 0xFF, so all of it is searched in vain. The last two rows
    // end inside a header, where the scan must check what is left before it reads on.
    const Case cases[] = {
        {"empty", {}},
        {"a megabyte of text", text},
        {"reserved sample-rate index", Header(0xFB, 0x9C, 0x00) + QByteArray(8, '\0')},
        {"header cut short at the end", QByteArray(100, 'x') + Header(0xFB, 0x90, 0x00).left(3)},
        {"FF without its second byte", QByteArray(10, 'x') + '\xFF'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(Zo::ReadMpegLayout(c.Bytes).has_value());
    }
}
