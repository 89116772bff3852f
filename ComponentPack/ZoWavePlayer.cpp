#include "ComponentPack/ZoWavePlayer.h"

#include "ComponentPack/ZoStreamErrors.h"
#include "ComponentPack/ZoWaveReader.h"

#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <string>

TZoWavePlayer::TZoWavePlayer(std::unique_ptr<TZoAudioOutput> output)
    : FOutput(output ? std::move(output) : NewDefaultAudioOutput()) {
    QObject::connect(FOutput.get(), &TZoAudioOutput::BufferDone, FOutput.get(),
                     [this](int index) { BufferDone(index); });
}

TZoWavePlayer::~TZoWavePlayer() {
    try {
        Stop();
        if (FOutput->IsOpen()) {
            FOutput->Reset();
            FOutput->Close();
        }
    } catch (...) {
        // The output goes with the player either way.
    }
}

bool TZoWavePlayer::Play() {
    if (FState == wpPlaying)
        return false;
    if (FState == wpPaused)
        return Pause();
    try {
        StartPlayback();
        FLastError.clear();
        return true;
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
    } catch (...) {
        FLastError = QStringLiteral("Unknown error");
    }
    FState = wpStopped;
    if (FOutput->IsOpen()) {
        FOutput->Reset();
        FOutput->Close();
    }
    ReleaseBuffers();
    if (BeepAtLeast)
        FOutput->Beep();
    return false;
}

void TZoWavePlayer::StartPlayback() {
    const QByteArrayView bytes(FSource.Bytes());
    std::optional<TZoSoundLayout> layout = Zo::ReadWaveLayout(bytes);
    if (!layout)
        layout = Zo::ReadMpegLayout(bytes);
    if (!layout)
        throw std::runtime_error("Neither a WAVE file nor MPEG audio");

    FLoopsToPlay = Loops - 1;
    FPlayingBufferCount = 0;
    // A sixty-fourth of a second of PCM; 32-bit unsigned arithmetic as the device sees it.
    FBufferSize = static_cast<uint32_t>(layout->Format.Format.BlockAlign) *
                  layout->Format.Format.SamplesPerSec / 64;
    FDataStart = layout->DataStart;
    FDataEnd = layout->DataEnd;

    // A device left open by a Stop that could not close it.
    if (FOutput->IsOpen()) {
        FOutput->Reset();
        FOutput->Close();
    }
    const int error = FOutput->Open(layout->Format);
    if (error != TZoAudioOutput::NoError)
        throw std::runtime_error("MM System Error: " + std::to_string(error));

    FSource.SetPosition(FDataStart);
    bool any = false;
    for (int i = 0; i < BufferCount; ++i)
        any = Fill(i) || any;
    // Nothing would ever come back to end the playback.
    if (!any)
        throw std::runtime_error("No sound data");
    FState = wpPlaying;
    for (int i = 0; i < BufferCount; ++i)
        if (!FBuffers[static_cast<size_t>(i)].isEmpty() && !Queue(i))
            throw std::runtime_error("The audio output refused a buffer");
}

bool TZoWavePlayer::Fill(int index) {
    // Buffers hold only what there is to play, so a huge nominal size costs nothing.
    const qint64 count = std::min<qint64>(FBufferSize, FDataEnd - FSource.Position());
    QByteArray& buffer = FBuffers[static_cast<size_t>(index)];
    buffer = FSource.Read(count);
    return !buffer.isEmpty();
}

bool TZoWavePlayer::Queue(int index) {
    if (!FOutput->Write(index, FBuffers[static_cast<size_t>(index)]))
        return false;
    ++FPlayingBufferCount;
    return true;
}

void TZoWavePlayer::BufferDone(int index) {
    if (index < 0 || index >= BufferCount)
        return;
    if (FPlayingBufferCount > 0)
        --FPlayingBufferCount;
    if (FState == wpStopped)
        return;
    if (Fill(index) && Queue(index))
        return;
    if (Loop || FLoopsToPlay > 0) {
        FSource.SetPosition(FDataStart);
        if (Fill(index) && Queue(index)) {
            if (FLoopsToPlay > 0)
                --FLoopsToPlay;
            return;
        }
    }
    if (FPlayingBufferCount == 0)
        Finish();
}

void TZoWavePlayer::Finish() {
    FState = wpStopped;
    FOutput->Reset();
    FOutput->Close();
    ReleaseBuffers();
    if (OnFinishedPlayback)
        OnFinishedPlayback(this);
}

void TZoWavePlayer::ReleaseBuffers() {
    for (QByteArray& buffer : FBuffers)
        buffer = QByteArray();
    FPlayingBufferCount = 0;
}

bool TZoWavePlayer::Stop() {
    if (FState == wpStopped)
        return false;
    // Buffers coming back from now on are not refilled.
    FState = wpStopped;
    if (!FOutput->Close()) {
        for (QByteArray& buffer : FBuffers)
            buffer.clear();
        // Queued buffers go back at once: a paused device would keep them for ever, and a
        // compressed sound's few buffers hold seconds each, which would play on past the
        // wait below.
        FOutput->Reset();
        // Wait for the device itself: its notices cannot arrive while we sleep here.
        for (int i = 0; i < 16 && FOutput->PendingCount() > 0; ++i)
            QThread::msleep(100);
        if (!FOutput->Close())
            return false;
    }
    ReleaseBuffers();
    return true;
}

bool TZoWavePlayer::Reset() {
    FState = wpStopped;
    const bool accepted = FOutput->Reset();
    if (FOutput->IsOpen() && FOutput->Close())
        ReleaseBuffers();
    return accepted;
}

bool TZoWavePlayer::Pause() {
    switch (FState) {
    case wpStopped:
        return false;
    case wpPlaying:
        if (!FOutput->Pause())
            return false;
        FState = wpPaused;
        return true;
    case wpPaused:
        if (!FOutput->Restart())
            return false;
        FState = wpPlaying;
        return true;
    }
    return false;
}

void TZoWavePlayer::LoadFromStream(const TZoMemoryStream& Stream) {
    if (Stream.IsEmpty())
        return;
    FSource = TZoMemoryStream(Stream.Bytes());
    if (FSource.Size() < TZoWAVHeader::ByteSize)
        throw EReadError();
    FWAVHeader = TZoWAVHeader::FromBytes(FSource.Bytes());
}

void TZoWavePlayer::LoadFromFile(const QString& FileName) {
    TZoMemoryStream stream;
    stream.LoadFromFile(FileName);
    LoadFromStream(stream);
}

qint64 TZoWavePlayer::PlayedBytes() const {
    if (FState == wpStopped)
        return 0;
    return std::clamp<qint64>(FSource.Position(), FDataStart, FDataEnd) - FDataStart;
}
