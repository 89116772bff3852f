#pragma once

#include "ComponentPack/ZoAudioOutput.h"

#include <QList>
#include <QStringList>

#include <deque>

// An audio output for tests: it records what it was asked and hands buffers back only
// when told to (or at once, with AutoComplete), so a test can step through playback.
class TZoScriptedAudioOutput : public TZoAudioOutput {
    Q_OBJECT

public:
    struct TWritten {
        int Index = 0;
        QByteArray Bytes;
    };

    // Settings a test may change at any time.
    bool AutoComplete = false; // hand each buffer back as soon as it is written (unless paused)
    int OpenError = NoError;
    bool RefuseWrite = false;
    bool RefusePause = false;
    bool RefuseRestart = false;
    bool RefuseReset = false;

    // The record: calls in order ("Open", "Write 3", "Pause", "Restart", "Reset",
    // "Close", "Close refused", "Beep"), every format opened, every buffer written.
    QStringList Calls;
    QList<TZoAudioFormat> Opened;
    QList<TWritten> Written;
    QByteArray WrittenBytes() const;

    // Hands back the oldest queued buffer; false when none is queued or the device is
    // paused.
    bool CompleteNext();
    bool IsPaused() const { return FPaused; }

    int Open(const TZoAudioFormat& format) override;
    bool Write(int index, QByteArrayView bytes) override;
    bool Pause() override;
    bool Restart() override;
    bool Reset() override;
    bool Close() override;
    bool IsOpen() const override { return FOpen; }
    int PendingCount() const override { return static_cast<int>(FQueued.size()); }
    void Beep() override;

private:
    bool FOpen = false;
    bool FPaused = false;
    std::deque<int> FQueued;
};
