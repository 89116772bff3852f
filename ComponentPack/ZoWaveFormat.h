#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// The 18-byte wave format record, little-endian on disk.
struct TZoWaveFormatEx {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;

    static constexpr qsizetype ByteSize = 18;
    static constexpr uint16_t Pcm = 1;
    static constexpr uint16_t IeeeFloat = 3;
    static constexpr uint16_t Mpeg = 0x50;
    static constexpr uint16_t MpegLayer3 = 0x55;
    static constexpr uint16_t Extensible = 0xFFFE;

    // bytes must hold at least ByteSize bytes.
    static TZoWaveFormatEx FromBytes(QByteArrayView bytes);
    QByteArray ToBytes() const;

    bool operator==(const TZoWaveFormatEx&) const = default;
};

// What an audio output is opened with: the format record and the extra format bytes
// that follow it.
struct TZoAudioFormat {
    TZoWaveFormatEx Format;
    QByteArray Extra;

    bool operator==(const TZoAudioFormat&) const = default;
};

// The first 40 bytes of a RIFF WAVE file.
struct TZoWAVHeader {
    std::array<char, 4> RIFFHeader{};
    int32_t FileSize = 0;
    std::array<char, 4> WAVEHeader{};
    std::array<char, 4> FormatHeader{};
    int32_t FormatSize = 0;
    TZoWaveFormatEx FormatEx;

    static constexpr qsizetype ByteSize = 40;

    // bytes must hold at least ByteSize bytes.
    static TZoWAVHeader FromBytes(QByteArrayView bytes);
    bool IsWave() const;
};

namespace Zo {
uint16_t ReadLE16(QByteArrayView bytes, qsizetype offset);
uint32_t ReadLE32(QByteArrayView bytes, qsizetype offset);
void AppendLE16(QByteArray& bytes, uint16_t value);
void AppendLE32(QByteArray& bytes, uint32_t value);
} // namespace Zo
