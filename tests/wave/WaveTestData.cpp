/*
 * Builds wave files and MPEG frames in memory for tests and runs the Qt event loop while they
 * wait. PcmWave goes through Riff to RiffOf, which alone writes sizes and padding, so a test can
 * pass odd or damaged chunks and still get a well-formed container around them.
 */
#include "WaveTestData.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <random>

namespace WaveTest {

Chunk FormatChunk(const TZoWaveFormatEx& format, int formatSize, const QByteArray& extra) {
    QByteArray fmt = format.ToBytes() + extra;
    // Cuts the bytes when formatSize is smaller than what is there and fills up with zeros when it
    // is larger.
    fmt.resize(formatSize, '\0');
    return {"fmt ", fmt};
}

QByteArray RiffOf(const QList<Chunk>& chunks) {
    QByteArray body = "WAVE";
    for (const Chunk& chunk : chunks) {
        body += chunk.Id;
        // The recorded size leaves out the padding byte: a body of 3 bytes records 3 but takes 4,
        // so that the next chunk starts at an even offset.
        Zo::AppendLE32(body, static_cast<uint32_t>(chunk.Body.size()));
        body += chunk.Body;
        if (chunk.Body.size() % 2 != 0)
            body += '\0';
    }
    QByteArray file = "RIFF";
    // Counts "WAVE" and all chunks with their padding, but not the eight bytes of "RIFF" and this
    // size.
    Zo::AppendLE32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

QByteArray Riff(const TZoWaveFormatEx& format, int formatSize, const QByteArray& extra,
                const QList<Chunk>& chunks) {
    return RiffOf(QList<Chunk>{FormatChunk(format, formatSize, extra)} + chunks);
}

TZoWaveFormatEx Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    TZoWaveFormatEx f;
    f.FormatTag = TZoWaveFormatEx::Pcm;
    f.Channels = channels;
    f.SamplesPerSec = rate;
    // Bytes for one sample of all channels: 2 channels of 16 bits give 4, and at 44100 Hz that
    // makes 176400 bytes per second.
    f.BlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.AvgBytesPerSec = rate * f.BlockAlign;
    f.BitsPerSample = bits;
    return f;
}

QByteArray PcmWave(const TZoWaveFormatEx& format, const QByteArray& data) {
    return Riff(format, 16, {}, {{"data", data}});
}

QByteArray Noise(qsizetype size, uint32_t seed) {
    std::mt19937 engine(seed);
    // Leaves out 0, so a zero byte found later cannot come from the noise.
    std::uniform_int_distribution<int> byte(1, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(byte(engine));
    return bytes;
}

namespace {

class BitWriter {
public:
    explicit BitWriter(QByteArray& bytes) : FBytes(bytes) {}
    // Writes the highest bit first. It only sets bits and does not clear any, so the array must
    // start zeroed and be long enough.
    void Put(uint32_t value, int bits) {
        for (int k = bits - 1; k >= 0; --k) {
            if ((value >> k) & 1)
                FBytes[FBit / 8] = static_cast<char>(FBytes[FBit / 8] | (0x80 >> (FBit % 8)));
            ++FBit;
        }
    }

private:
    QByteArray& FBytes;
    int FBit = 0;
};

} // namespace

QByteArray MpegFrames(int count) {
    constexpr int FrameSize = 417; // 144 * 128000 / 44100, no padding
    QByteArray frame(FrameSize, '\0');
    BitWriter bits(frame);
    bits.Put(0xFFFB, 16); // sync, MPEG-1, Layer III, no CRC
    bits.Put(0x90, 8);    // 128 kbit/s, 44100 Hz, no padding
    bits.Put(0xC0, 8);    // single channel
    // Side information: main data begins here, no private bits, no scale factor sharing.
    bits.Put(0, 9);
    bits.Put(0, 5);
    bits.Put(0, 4);
    // Each pass writes 59 bits. With 32 of header and 18 before the loop that makes 168 bits, or
    // 21 bytes, which is why the main data starts at frame[21].
    for (int granule = 0; granule < 2; ++granule) {
        bits.Put(5, 12);  // part2_3_length: one count1 quadruple and its sign
        bits.Put(0, 9);   // big_values
        bits.Put(200, 8); // global gain
        bits.Put(0, 4);   // scalefac_compress: no scale factor bits
        bits.Put(0, 1);   // long blocks
        bits.Put(0, 15);  // table_select
        bits.Put(0, 4);   // region0_count
        bits.Put(0, 3);   // region1_count
        bits.Put(0, 1);   // preflag
        bits.Put(0, 1);   // scalefac_scale
        bits.Put(1, 1);   // count1 table B
    }
    // Main data: per granule, the quadruple (1,0,0,0) in table B ("0111") and its sign.
    frame[21] = static_cast<char>(0x73); // 0111 0 | 011
    frame[22] = static_cast<char>(0x80); // 1 0
    QByteArray all;
    // The frames can simply be repeated because each one says that its main data begins in itself
    // and needs nothing from the one before.
    for (int i = 0; i < count; ++i)
        all += frame;
    return all;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer poll;
    // Checks on each tick of the timer, so done is called many times and should have no side
    // effects.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
    // Asks once more, so the result is false only if the condition still does not hold after the
    // timeout.
    return done();
}

// Handles events for the whole time; nothing here ends the wait early.
void RunFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace WaveTest
