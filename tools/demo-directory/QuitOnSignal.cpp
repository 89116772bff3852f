/*
 * Connects SIGTERM and SIGINT to a callback that quits the Qt event loop.
 */
#include "tools/demo-directory/QuitOnSignal.h"

#include <QCoreApplication>

#include <csignal>

QuitOnSignal::QuitOnSignal(QObject* parent)
    : TZoSignalNotifier(
          {SIGTERM, SIGINT}, [] { QCoreApplication::quit(); }, parent) {}
