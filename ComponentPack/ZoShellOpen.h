#pragma once

#include <QString>
#include <QStringList>

// Opening a web address, mail address, program or folder through the desktop, behind
// an interface so tests can record the requests instead of starting anything.

enum class TZoShowCommand : quint8 { Normal, Maximized, Hidden };

struct TZoShellRequest {
    QString File; // what to open: an address, a program or a folder
    // Arguments for a program, each passed as one argument: never split or re-parsed,
    // so a link cannot smuggle options into the program it is handed to.
    QStringList Arguments;
    QString Folder; // working folder for a program; empty for none
    // How the opened window should appear; the desktop handlers cannot honour it.
    TZoShowCommand Show = TZoShowCommand::Normal;

    bool operator==(const TZoShellRequest&) const = default;
};

class IZoShellOpen {
public:
    virtual ~IZoShellOpen() = default;
    // Returns whether the desktop accepted the request; callers may ignore it.
    virtual bool Open(const TZoShellRequest& request) = 0;
};

// The desktop's own handlers: a program with arguments, or an existing executable
// file, is started detached; an existing path opens in its file manager; anything else
// is handed to the URL handler (browser, mail program).
class TZoDesktopShellOpen final : public IZoShellOpen {
public:
    bool Open(const TZoShellRequest& request) override;
};

// The process-wide desktop opener that kit controls use unless given another.
IZoShellOpen& ZoDesktopShellOpen();
