#pragma once

#include <QCoreApplication>

#include <memory>

// Qt's application object for a command that runs an event loop: a new one when the
// process has none yet (tests run the commands inside their own), else nothing.
std::unique_ptr<QCoreApplication> OwnCoreApplication();
