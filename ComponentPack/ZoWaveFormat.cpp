/*
 * Converts wave header fields from and to little-endian bytes, one byte at a time, so neither the
 * machine's byte order nor struct padding matters. The 32-bit helpers build on the 16-bit ones,
 * and both TZoWaveFormatEx conversions keep the same field order. Offsets are fixed, so callers
 * must make sure beforehand that enough bytes are there.
 */
#include "ComponentPack/ZoWaveFormat.h"

#include <algorithm>

namespace Zo {

uint16_t ReadLE16(QByteArrayView bytes, qsizetype offset) {
    // A plain char may be signed, and a low byte of 0x88 would then fill the high byte with ones.
    // Bytes 88 13 give 0x1388, which is 5000.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                                 static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

uint32_t ReadLE32(QByteArrayView bytes, qsizetype offset) {
    return static_cast<uint32_t>(ReadLE16(bytes, offset)) |
           static_cast<uint32_t>(ReadLE16(bytes, offset + 2)) << 16;
}

void AppendLE16(QByteArray& bytes, uint16_t value) {
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>(value >> 8));
}

void AppendLE32(QByteArray& bytes, uint32_t value) {
    AppendLE16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    AppendLE16(bytes, static_cast<uint16_t>(value >> 16));
}

} // namespace Zo

TZoWaveFormatEx TZoWaveFormatEx::FromBytes(QByteArrayView bytes) {
    TZoWaveFormatEx f;
    f.FormatTag = Zo::ReadLE16(bytes, 0);
    f.Channels = Zo::ReadLE16(bytes, 2);
    f.SamplesPerSec = Zo::ReadLE32(bytes, 4);
    f.AvgBytesPerSec = Zo::ReadLE32(bytes, 8);
    f.BlockAlign = Zo::ReadLE16(bytes, 12);
    f.BitsPerSample = Zo::ReadLE16(bytes, 14);
    f.ExtraSize = Zo::ReadLE16(bytes, 16);
    return f;
}

QByteArray TZoWaveFormatEx::ToBytes() const {
    QByteArray bytes;
    bytes.reserve(ByteSize);
    Zo::AppendLE16(bytes, FormatTag);
    Zo::AppendLE16(bytes, Channels);
    Zo::AppendLE32(bytes, SamplesPerSec);
    Zo::AppendLE32(bytes, AvgBytesPerSec);
    Zo::AppendLE16(bytes, BlockAlign);
    Zo::AppendLE16(bytes, BitsPerSample);
    Zo::AppendLE16(bytes, ExtraSize);
    return bytes;
}

TZoWAVHeader TZoWAVHeader::FromBytes(QByteArrayView bytes) {
    TZoWAVHeader h;
    std::copy_n(bytes.data(), 4, h.RIFFHeader.begin());
    h.FileSize = static_cast<int32_t>(Zo::ReadLE32(bytes, 4));
    std::copy_n(bytes.data() + 8, 4, h.WAVEHeader.begin());
    std::copy_n(bytes.data() + 12, 4, h.FormatHeader.begin());
    h.FormatSize = static_cast<int32_t>(Zo::ReadLE32(bytes, 16));
    // 12 bytes of RIFF header and 8 of chunk header precede the record, which ends at byte 38 of
    // the 40.
    h.FormatEx = TZoWaveFormatEx::FromBytes(bytes.sliced(20));
    return h;
}

bool TZoWAVHeader::IsWave() const {
    // The array has no terminating zero, so its length is given.
    return QByteArrayView(WAVEHeader.data(), 4) == QByteArrayView("WAVE");
}
