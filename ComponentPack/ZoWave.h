#pragma once

#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoWaveFormat.h"
#include "ComponentPack/ZoWavePlayer.h"

#include <QString>

#include <cstdint>
#include <memory>

// A sound kept with a window: the loaded bytes, their header, size and playing time,
// and a player of its own to which play control is forwarded.
class TZoWave {
public:
    // Without an output the player uses the platform's audio output.
    explicit TZoWave(std::unique_ptr<TZoAudioOutput> output = nullptr);

    // A missing file loads nothing; EFOpenError when it exists but cannot be read.
    void LoadFromFile(const QString& FileName);
    // An empty stream loads nothing; EReadError when it holds 1 to 39 bytes.
    void LoadFromStream(const TZoMemoryStream& Stream);

    bool Play() { return FPlayer.Play(); }
    bool Stop() { return FPlayer.Stop(); }
    bool Reset() { return FPlayer.Reset(); }
    bool Pause() { return FPlayer.Pause(); }
    // Forgets the loaded sound; the player keeps its copy.
    void Clear();
    // Takes the other wave's sound and Loop; its playback state stays its own.
    void Assign(const TZoWave& Source);

    const TZoMemoryStream& Stream() const { return FStream; }
    const TZoWAVHeader& Header() const { return FHeader; }
    uint32_t FileSize() const { return FFileSize; }
    uint32_t WaveLength() const { return FWaveLength; }
    // Milliseconds of the current pass handed to the device; 0 when stopped.
    uint32_t Position() const;
    bool Loop() const { return FPlayer.Loop; }
    void SetLoop(bool value) { FPlayer.Loop = value; }
    TZoWavePlayer& Player() { return FPlayer; }

private:
    void ComputeWaveLength();

    TZoWavePlayer FPlayer;
    TZoMemoryStream FStream;
    TZoWAVHeader FHeader;
    uint32_t FFileSize = 0;
    uint32_t FWaveLength = 0;
};
