#pragma once

#include <cstdint>
#include <memory>

// The sound a dialog plays while it is open. The kit's wave (TZoWave) has exactly these
// three members; TZoBoxSoundOf adapts it, or any class shaped like it, without a
// common base:  box.SetWave(std::make_unique<TZoBoxSoundOf<TZoWave>>());
class IZoBoxSound {
public:
    virtual ~IZoBoxSound() = default;

    // Size in bytes of the loaded sound; 0 when nothing is loaded.
    virtual uint32_t FileSize() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;

protected:
    IZoBoxSound() = default;
    IZoBoxSound(const IZoBoxSound&) = default;
    IZoBoxSound& operator=(const IZoBoxSound&) = default;
};

template <typename TWave> class TZoBoxSoundOf : public IZoBoxSound {
public:
    template <typename... Args>
    explicit TZoBoxSoundOf(Args&&... args) : FWave(std::forward<Args>(args)...) {}

    TWave& Wave() { return FWave; }
    uint32_t FileSize() const override { return FWave.FileSize(); }
    void Play() override { FWave.Play(); }
    void Stop() override { FWave.Stop(); }

private:
    TWave FWave;
};
