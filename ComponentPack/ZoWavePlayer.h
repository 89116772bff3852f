#pragma once

#include "ComponentPack/ZoAudioOutput.h"
#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoWaveFormat.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

enum TZoWavePlayingState : uint8_t { wpStopped, wpPlaying, wpPaused };

// Plays a RIFF WAVE file, or failing that MPEG audio, held in memory: the sound goes to
// the audio output in eight buffers of a sixty-fourth of a second each, and each buffer
// the output hands back is refilled and queued again. The player belongs to the thread
// that created it; refilling happens in that thread's event loop.
class TZoWavePlayer {
public:
    static constexpr int BufferCount = 8;
    using TNotifyEvent = std::function<void(TZoWavePlayer* Sender)>;

    // Without an output the platform's audio output is used.
    explicit TZoWavePlayer(std::unique_ptr<TZoAudioOutput> output = nullptr);
    virtual ~TZoWavePlayer();
    TZoWavePlayer(const TZoWavePlayer&) = delete;
    TZoWavePlayer& operator=(const TZoWavePlayer&) = delete;

    // Starts playback; resumes when paused; false when already playing. Never throws:
    // any failure leaves the player stopped and returns false.
    virtual bool Play();
    // Stops: the device drops what it still holds and is closed; false when stopped
    // already or the device will not close. Blocks while buffers the device does not hand
    // back at once drain (at most 1.6 s).
    virtual bool Stop();
    // Drops the queued sound at once, closes the device and leaves the player stopped;
    // false when the device refused (or none was open).
    virtual bool Reset();
    // Playing: pauses; paused: resumes; stopped: false.
    virtual bool Pause();

    // Copies the whole stream and reads the header from its first 40 bytes; an empty
    // stream changes nothing. EReadError when there are fewer than 40 bytes.
    void LoadFromStream(const TZoMemoryStream& Stream);
    // EFOpenError when the file cannot be read.
    void LoadFromFile(const QString& FileName);

    bool Loop = false;        // repeat until stopped
    int32_t Loops = 0;        // plays wanted; below 2 plays once
    bool BeepAtLeast = false; // a notice sound when Play fails
    TNotifyEvent OnFinishedPlayback;

    TZoWavePlayingState State() const { return FState; }
    int32_t PlayingBufferCount() const { return FPlayingBufferCount; }
    const TZoWAVHeader& WAVHeader() const { return FWAVHeader; }
    uint32_t BufferSize() const { return FBufferSize; }
    // Bytes of the current pass handed to the output so far; 0 when stopped.
    qint64 PlayedBytes() const;
    // Why the last Play failed; empty after a successful one.
    const QString& LastError() const { return FLastError; }
    TZoAudioOutput& Output() { return *FOutput; }

private:
    void StartPlayback();
    bool Fill(int index);
    bool Queue(int index);
    void BufferDone(int index);
    void Finish();
    void ReleaseBuffers();

    std::unique_ptr<TZoAudioOutput> FOutput;
    std::array<QByteArray, BufferCount> FBuffers;
    uint32_t FBufferSize = 0;
    qint64 FDataStart = 0;
    qint64 FDataEnd = 0;
    int32_t FLoopsToPlay = 0;
    int32_t FPlayingBufferCount = 0;
    TZoWavePlayingState FState = wpStopped;
    TZoMemoryStream FSource;
    TZoWAVHeader FWAVHeader;
    QString FLastError;
};
