#pragma once

#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoStreamErrors.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// Packed stream, the form TZoZipLib produces and reads:
//   offset 0, 8 bytes: uncompressed length, signed 64-bit, little-endian
//   offset 8, rest:    zlib stream (deflate level 9, window bits 15, memory level 8,
//                      default strategy), so it starts 78 DA and ends with the
//                      Adler-32 of the uncompressed bytes.

// zlib refused to set up or to run a compression.
class EZCompressionError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// The zlib data of a packed stream is damaged.
class EZDecompressionError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Sender is the zlib stream at work (a z_stream*); lProgress a whole percentage.
using TZipEvent = std::function<void(void* Sender, int32_t lProgress)>;

class TZoZipLib {
public:
    // Replaces OutStream's content with the packed stream of the whole of InStream.
    void Compress(const TZoMemoryStream& InStream, TZoMemoryStream& OutStream);
    // Does nothing when InFile does not exist.
    void Compress(const QString& InFile, TZoMemoryStream& OutStream);
    // Does nothing when OutFile is blank.
    void Compress(const TZoMemoryStream& InStream, const QString& OutFile);
    // Does nothing when InFile does not exist.
    void Compress(const QString& InFile, const QString& OutFile);

    // Writes the unpacked bytes of the packed stream InStream into OutStream at its
    // position. A packed stream that is short or whose data yields fewer bytes than its
    // header says raises EReadError; damaged zlib data, more bytes than the header says
    // or bytes after the zlib stream raise EZDecompressionError. OutStream is untouched
    // on failure.
    void DeCompress(const TZoMemoryStream& InStream, TZoMemoryStream& OutStream);
    // Does nothing when InFile does not exist.
    void DeCompress(const QString& InFile, TZoMemoryStream& OutStream);
    // Creates or overwrites OutFile only when the unpacking succeeded.
    void DeCompress(const TZoMemoryStream& InStream, const QString& OutFile);
    // Does nothing when InFile does not exist.
    void DeCompress(const QString& InFile, const QString& OutFile);

    // Called each time the output buffer is flushed, with the input consumed so far
    // against the input length.
    const TZipEvent& CompressProgress() const { return FCompressProgress; }
    void SetCompressProgress(TZipEvent event) { FCompressProgress = std::move(event); }
    // Called each time the input buffer is refilled, with the bytes produced so far
    // against the packed length (so it passes 100 for data that compresses).
    const TZipEvent& DeCompressProgress() const { return FDeCompressProgress; }
    void SetDeCompressProgress(TZipEvent event) { FDeCompressProgress = std::move(event); }

    // The input length (low 32 bits) of the last operation.
    int32_t OldSize() const { return FOldSize; }

private:
    int32_t FOldSize = 0;
    TZipEvent FCompressProgress;
    TZipEvent FDeCompressProgress;
};

// Unpacks one raw deflate stream (no zlib header or trailer, as a zip member holds it)
// piece by piece, so a large member never sits in memory whole.
class TZoRawInflater {
public:
    TZoRawInflater();
    ~TZoRawInflater();
    TZoRawInflater(const TZoRawInflater&) = delete;
    TZoRawInflater& operator=(const TZoRawInflater&) = delete;

    // The bytes the piece unpacks to; damaged data or bytes after the stream's end raise
    // EZDecompressionError.
    QByteArray Feed(const QByteArray& piece);
    // Whether the stream's end has been read.
    bool Finished() const { return FFinished; }

private:
    struct Stream;
    std::unique_ptr<Stream> FStream;
    bool FFinished = false;
};

// The CRC-32 (as zip and gzip use it) of the bytes, continued from crc.
quint32 ZoCrc32(quint32 crc, const QByteArray& bytes);

namespace ZoZipDetail {
// position * 100 / total, rounded to the nearest whole number, halves to even;
// 100 when total is 0.
int32_t ProgressPercent(qint64 position, qint64 total);
} // namespace ZoZipDetail
