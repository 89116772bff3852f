/*
 * Holds one loaded sound beside a player that keeps its own copy of the bytes. Files and non-empty
 * assigned waves both go through LoadFromStream, which hands the bytes to the player first,
 * because the header is taken from there, and then derives length and size. Clear resets only this
 * side.
 */
#include "ComponentPack/ZoWave.h"

#include <QFileInfo>

TZoWave::TZoWave(std::unique_ptr<TZoAudioOutput> output) : FPlayer(std::move(output)) {}

void TZoWave::LoadFromFile(const QString& FileName) {
    if (!QFileInfo(FileName).isFile())
        return;
    TZoMemoryStream stream;
    stream.LoadFromFile(FileName);
    LoadFromStream(stream);
}

void TZoWave::LoadFromStream(const TZoMemoryStream& Stream) {
    if (Stream.IsEmpty())
        return;
    FStream = TZoMemoryStream(Stream.Bytes());
    FPlayer.LoadFromStream(FStream);
    // A header of something that is not a WAVE file must not outlive it.
    FHeader = FPlayer.WAVHeader().IsWave() ? FPlayer.WAVHeader() : TZoWAVHeader{};
    ComputeWaveLength();
    FFileSize = static_cast<uint32_t>(Stream.Size());
}

void TZoWave::Clear() {
    FHeader = TZoWAVHeader{};
    FStream.Clear();
    FWaveLength = 0;
    FFileSize = 0;
}

void TZoWave::Assign(const TZoWave& Source) {
    if (&Source == this)
        return;
    // LoadFromStream ignores an empty stream, so without Clear the old sound would stay.
    if (Source.FStream.IsEmpty())
        Clear();
    else
        LoadFromStream(Source.FStream);
    SetLoop(Source.Loop());
}

void TZoWave::ComputeWaveLength() {
    // 8000 bytes a second give 8, so 16000 bytes, header included, count as 2000 ms; a rate below
    // 1000 gives 0, which must not reach the division.
    const uint32_t bytesPerMs = FHeader.FormatEx.AvgBytesPerSec / 1000;
    if (FHeader.FileSize < 1 || bytesPerMs == 0)
        FWaveLength = 0;
    else
        FWaveLength = static_cast<uint32_t>(FStream.Size() / bytesPerMs);
}

uint32_t TZoWave::Position() const {
    const uint32_t bytesPerMs = FHeader.FormatEx.AvgBytesPerSec / 1000;
    if (bytesPerMs == 0)
        return 0;
    return static_cast<uint32_t>(FPlayer.PlayedBytes() / bytesPerMs);
}
