#pragma once

#include "ComponentPack/ZoWaveFormat.h"

#include <QByteArray>

#include <chrono>
#include <functional>

// Byte builders and an event-loop helper for the wave tests.
namespace WaveTest {

struct Chunk {
    QByteArray Id;
    QByteArray Body;
};

// A "fmt " chunk whose body is the 18-byte record cut or padded to formatSize bytes
// (extra bytes appended after the record).
Chunk FormatChunk(const TZoWaveFormatEx& format, int formatSize, const QByteArray& extra);

// "RIFF" size "WAVE" and the chunks given, each odd-sized body followed by its pad byte.
QByteArray RiffOf(const QList<Chunk>& chunks);

// "RIFF" size "WAVE", the format chunk, then the chunks given.
QByteArray Riff(const TZoWaveFormatEx& format, int formatSize, const QByteArray& extra,
                const QList<Chunk>& chunks);

TZoWaveFormatEx Pcm(uint16_t channels, uint32_t rate, uint16_t bits);

// A canonical PCM file: 16-byte "fmt " chunk, then "data".
QByteArray PcmWave(const TZoWaveFormatEx& format, const QByteArray& data);

// Bytes with no zero byte in them, different for each seed, so a run of them can be told
// from silence and found again in a recording.
QByteArray Noise(qsizetype size, uint32_t seed);

// Mono MPEG-1 Layer III frames at 44100 Hz and 128 kbit/s, 417 bytes each, carrying one
// low spectral line per granule: a quiet tone, built bit by bit.
QByteArray MpegFrames(int count);

// Runs the event loop until done() holds or the time is up; false on time-out.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs the event loop for a while; for 0 ms, through what has been posted so far.
void RunFor(std::chrono::milliseconds time);

} // namespace WaveTest
