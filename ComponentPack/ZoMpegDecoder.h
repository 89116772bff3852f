#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Decodes MPEG audio fed in pieces of any size into signed 16-bit PCM, native byte
// order, at a fixed rate and channel count.
class TZoMpegDecoder {
public:
    // std::runtime_error when the decoder cannot be set up for that output.
    TZoMpegDecoder(long rate, int channels);
    ~TZoMpegDecoder();
    TZoMpegDecoder(const TZoMpegDecoder&) = delete;
    TZoMpegDecoder& operator=(const TZoMpegDecoder&) = delete;

    // The PCM of every frame completed so far; bytes of a frame not yet complete wait
    // for the next call. Frames the decoder cannot read are skipped.
    QByteArray Decode(QByteArrayView bytes);
    // Forgets the bytes waiting, for a fresh start of the stream.
    void Reset();

private:
    void OpenFeed();

    struct THandle;
    std::unique_ptr<THandle> FHandle;
    long FRate;
    int FChannels;
};
