/*
 * Starts a detached child process that waits out the 20 seconds itself, so the call returns at
 * once and this program may exit meanwhile.
 */
#include "search/ShutDown.h"

#include <QProcess>
#include <QStringList>

void TSystemShutDown::ShutDown() {
#ifdef Q_OS_WIN
    QProcess::startDetached(
        QStringLiteral("shutdown"),
        {QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("20")});
#else
    QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 20; exec systemctl poweroff -i")});
#endif
}
