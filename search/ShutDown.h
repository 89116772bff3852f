#pragma once

// Turns the computer off after an all-cities run. Tests record the call instead.
class IShutDown {
public:
    virtual ~IShutDown() = default;
    virtual void ShutDown() = 0;
};

// Turns the computer off 20 seconds from now; the outcome is not checked.
// Linux: "systemctl poweroff -i" through logind, which a desktop user may run and which
// unmounts cleanly; Windows: "shutdown -f -s -t 20".
class TSystemShutDown final : public IShutDown {
public:
    void ShutDown() override;
};
