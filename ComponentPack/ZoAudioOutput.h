#pragma once

#include "ComponentPack/ZoWaveFormat.h"

#include <QObject>

#include <memory>

// An audio device in the manner of wave-out: it is opened for one format, takes numbered
// buffers and plays them in the order given, and hands each one back when it has done
// with it. BufferDone always arrives later, through the event loop of the thread the
// output lives on, never from inside a call; notices of a device that has since been
// closed are dropped. Every call but PendingCount belongs to that thread.
class TZoAudioOutput : public QObject {
    Q_OBJECT

public:
    // Error numbers in the platform's sense.
    static constexpr int NoError = 0;
    static constexpr int ErrorGeneral = 1;
    static constexpr int ErrorAllocated = 4;
    static constexpr int ErrorNoDriver = 6;
    static constexpr int ErrorBadFormat = 32;

    // NoError when the device is open and running.
    virtual int Open(const TZoAudioFormat& format) = 0;
    // Queues a copy of the bytes as buffer index.
    virtual bool Write(int index, QByteArrayView bytes) = 0;
    virtual bool Pause() = 0;
    virtual bool Restart() = 0;
    // Drops the queued sound and hands every queued buffer back at once.
    virtual bool Reset() = 0;
    // Refused while the device still holds buffers or when it is not open.
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    // Buffers the device holds; may be asked from any thread.
    virtual int PendingCount() const = 0;
    // A short notice sound for a failed attempt to play.
    virtual void Beep() = 0;

signals:
    void BufferDone(int index);

protected:
    // From any thread: BufferDone(index) later on the output's own thread, provided the
    // device of that session is still open then.
    void PostDone(int index, quint64 session);
    quint64 Session() const { return FSession; }
    // At every open and close: notices of the sessions before are dropped.
    void NextSession() { ++FSession; }

private:
    quint64 FSession = 0;
};

// The platform's audio output.
std::unique_ptr<TZoAudioOutput> NewDefaultAudioOutput();
