#pragma once

#include <QString>

// The clipboard and the shell's "open" of an address; tests record both.
class IDesktopServices {
public:
    virtual ~IDesktopServices() = default;
    // Replaces the clipboard's content with the text.
    virtual void SetClipboardText(const QString& text) = 0;
    // Hands the address to the default browser; the outcome is not checked.
    virtual void OpenAddress(const QString& address) = 0;
};

class TQtDesktopServices final : public IDesktopServices {
public:
    void SetClipboardText(const QString& text) override;
    void OpenAddress(const QString& address) override;
};
