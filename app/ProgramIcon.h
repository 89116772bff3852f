#pragma once

#include <QIcon>

// Quillon's icon, the one the package installs for the desktop, at every size it has.
QIcon ProgramIcon();
