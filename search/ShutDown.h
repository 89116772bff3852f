#pragma once

// Turns the computer off after an all-cities run. Tests record the call instead.
class IShutDown {
public:
    virtual ~IShutDown() = default;
    virtual void ShutDown() = 0;
};

// Forces the computer off 20 seconds from now; the outcome is not checked.
// Linux: power-off through systemd; Windows: "shutdown -f -s -t 20".
class TSystemShutDown final : public IShutDown {
public:
    void ShutDown() override;
};
