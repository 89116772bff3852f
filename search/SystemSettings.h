#pragma once

#include <QString>

// The blog service the program talks to. Both are settings (--base-url, --mail-domain);
// the defaults point at the bundled demo directory and a reserved example domain.
struct TSystemSettings {
    QString BaseUrl = QStringLiteral("http://127.0.0.1:8760/");
    QString MailDomain = QStringLiteral("example.com");
};
