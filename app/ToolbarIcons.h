#pragma once

#include <QIcon>

// The program's own pictures, drawn in code so they stay sharp at 32 x 32 and above.
QIcon StartIcon();
QIcon StopIcon();
QIcon SaveIcon();
QIcon OptionsIcon();
QIcon AboutIcon();
// The small picture of the status bar's first item.
QIcon InfoIcon();
