#pragma once

#include "ComponentPack/ZoAudioOutput.h"

#include <cstdint>
#include <functional>
#include <memory>

// Plays through SDL's audio device: PCM of 8, 16, 24 or 32 bits, 32-bit float, and MPEG
// audio, which it decodes itself. A buffer counts as done once the device has taken all
// of its sound.
class TZoSdlAudioOutput : public TZoAudioOutput {
    Q_OBJECT

public:
    TZoSdlAudioOutput();
    ~TZoSdlAudioOutput() override;

    int Open(const TZoAudioFormat& format) override;
    bool Write(int index, QByteArrayView bytes) override;
    bool Pause() override;
    bool Restart() override;
    bool Reset() override;
    bool Close() override;
    bool IsOpen() const override { return FDevice != nullptr; }
    int PendingCount() const override;
    // A 150 ms tone on a device of its own, closed once played.
    void Beep() override;
    bool IsBeeping() const { return FBeep != nullptr; }

private:
    struct TDevice;
    int OpenDevice(std::unique_ptr<TDevice>& device, int rate, uint16_t format, int channels,
                   std::function<void(int)> report);

    std::unique_ptr<TDevice> FDevice;
    std::unique_ptr<TDevice> FBeep;
    quint64 FBeepSerial = 0;
};
