#pragma once

#include <QString>
#include <QStringList>

// The passwords the command line carries in connection addresses (a PostgreSQL URI or
// key=value string, an http URL with a user part), so what the argument parser echoes back
// never shows them.
class TArgumentSecrets {
public:
    TArgumentSecrets(int argc, const char* const* argv);
    // The text with every form of every password replaced by "***".
    QString Scrubbed(QString text) const;

private:
    QStringList FAddresses;
};
