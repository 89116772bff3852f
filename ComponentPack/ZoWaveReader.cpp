#include "ComponentPack/ZoWaveReader.h"

#include <algorithm>
#include <array>

namespace Zo {

namespace {

struct TChunk {
    QByteArrayView Id;
    qint64 Body = 0; // offset of the body
    qint64 Size = 0;

    // Bodies are word-aligned: an odd-sized one is followed by a pad byte. 64-bit
    // offsets keep a huge size from wrapping.
    qint64 Next() const { return Body + Size + (Size & 1); }
};

// The chunk whose header starts at offset; nothing when the header lies past the end.
std::optional<TChunk> ChunkAt(QByteArrayView source, qint64 offset) {
    if (offset + 8 > source.size())
        return std::nullopt;
    return TChunk{source.sliced(offset, 4), offset + 8, ReadLE32(source, offset + 4)};
}

// The first "fmt " chunk; without one, the first chunk, whatever its id.
std::optional<TChunk> FormatChunk(QByteArrayView source) {
    constexpr qint64 FirstChunk = 12;
    for (std::optional<TChunk> chunk = ChunkAt(source, FirstChunk); chunk;
         chunk = ChunkAt(source, chunk->Next()))
        if (chunk->Id == QByteArrayView("fmt "))
            return chunk;
    return ChunkAt(source, FirstChunk);
}

} // namespace

std::optional<TZoSoundLayout> ReadWaveLayout(QByteArrayView source) {
    if (source.size() < TZoWAVHeader::ByteSize)
        return std::nullopt;
    if (!TZoWAVHeader::FromBytes(source).IsWave())
        return std::nullopt;

    // Every field of the record comes from inside the format chunk: what follows the
    // chunk belongs to the next one. Without its extra-size field the record has 16 bytes.
    const std::optional<TChunk> fmt = FormatChunk(source);
    if (!fmt || fmt->Size < 16)
        return std::nullopt;
    const qint64 recordSize = std::min<qint64>(fmt->Size, TZoWaveFormatEx::ByteSize);
    if (fmt->Body + recordSize > source.size())
        return std::nullopt;
    QByteArray record = source.sliced(fmt->Body, recordSize).toByteArray();
    record.resize(TZoWaveFormatEx::ByteSize, '\0');

    TZoSoundLayout layout;
    layout.Format.Format = TZoWaveFormatEx::FromBytes(record);
    // PCM has no extra bytes whatever its size field says.
    const qint64 extra =
        layout.Format.Format.FormatTag == TZoWaveFormatEx::Pcm ? 0 : layout.Format.Format.ExtraSize;
    layout.Format.Format.ExtraSize = static_cast<uint16_t>(extra);
    if (extra > 0) {
        const qint64 extraOffset = fmt->Body + TZoWaveFormatEx::ByteSize;
        if (TZoWaveFormatEx::ByteSize + extra > fmt->Size || extraOffset + extra > source.size())
            return std::nullopt;
        layout.Format.Extra = source.sliced(extraOffset, extra).toByteArray();
    }

    for (std::optional<TChunk> chunk = ChunkAt(source, fmt->Next()); chunk;
         chunk = ChunkAt(source, chunk->Next())) {
        if (chunk->Id == QByteArrayView("data")) {
            layout.DataStart = chunk->Body;
            layout.DataEnd = chunk->Body + chunk->Size;
            return layout;
        }
    }
    return std::nullopt;
}

namespace {

// kbit/s by bit-rate index; index 0 (free format) and 15 (bad) give 0.
constexpr std::array<uint16_t, 16> Mpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                                  256, 288, 320, 352, 384, 416, 448, 0};
constexpr std::array<uint16_t, 16> Mpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                  128, 160, 192, 224, 256, 320, 384, 0};
constexpr std::array<uint16_t, 16> Mpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                  112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<uint16_t, 16> Mpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                  128, 144, 160, 176, 192, 224, 256, 0};
constexpr std::array<uint16_t, 16> Mpeg2Layer23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                   64, 80, 96, 112, 128, 144, 160, 0};

bool IsFrameHeader(uint8_t b0, uint8_t b1) {
    return b0 == 0xFF && (b1 & 0xF0) == 0xF0 && (b1 & 0x06) != 0;
}

} // namespace

std::optional<TZoSoundLayout> ReadMpegLayout(QByteArrayView source) {
    const auto byte = [&](qsizetype i) { return static_cast<uint8_t>(source[i]); };
    qsizetype at = 0;
    while (at + 3 < source.size() && !IsFrameHeader(byte(at), byte(at + 1)))
        ++at;
    if (at + 3 >= source.size())
        return std::nullopt;
    const uint8_t b1 = byte(at + 1), b2 = byte(at + 2), b3 = byte(at + 3);

    constexpr std::array<uint32_t, 3> Rates = {44100, 48000, 32000};
    const unsigned rateIndex = (b2 >> 2) & 3;
    if (rateIndex == 3)
        return std::nullopt;
    // The sync pattern leaves only MPEG-1 (version bit set) and MPEG-2; MPEG-2 frames
    // carry half the rate and their own bit-rate tables.
    const bool mpeg1 = (b1 & 0x08) != 0;
    const unsigned layer = 4 - ((b1 >> 1) & 3); // 1, 2 or 3
    const uint32_t sampleRate = mpeg1 ? Rates[rateIndex] : Rates[rateIndex] / 2;
    const auto& table = mpeg1 ? (layer == 1   ? Mpeg1Layer1
                                 : layer == 2 ? Mpeg1Layer2
                                              : Mpeg1Layer3)
                              : (layer == 1 ? Mpeg2Layer1 : Mpeg2Layer23);
    const uint32_t bitRate = table[b2 >> 4];

    TZoSoundLayout layout;
    layout.DataStart = at;
    layout.DataEnd = source.size();
    TZoWaveFormatEx& f = layout.Format.Format;
    f.FormatTag = TZoWaveFormatEx::MpegLayer3;
    f.Channels = (b3 >> 6) == 3 ? 1 : 2;
    f.SamplesPerSec = sampleRate;
    f.AvgBytesPerSec = bitRate * 1000 / 8;
    f.BlockAlign = 1;
    f.BitsPerSample = 0;
    f.ExtraSize = 12;
    QByteArray& extra = layout.Format.Extra;
    AppendLE16(extra, 1);                        // id: MPEG
    AppendLE32(extra, (b2 & 0x02) != 0 ? 1 : 2); // padding on / off
    AppendLE16(extra, static_cast<uint16_t>(1152 * f.AvgBytesPerSec / sampleRate));
    AppendLE16(extra, 1);    // frames per block
    AppendLE16(extra, 1393); // codec delay
    return layout;
}

} // namespace Zo
