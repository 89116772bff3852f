#pragma once

#include <QString>

class QApplication;
class TZoMessageBox;

// The resource that carries the Carbon look.
inline const QString CarbonStyleResource = QStringLiteral(":/styles/Carbon");

// Gives every window the Carbon look: a dark charcoal palette and the style sheet of the
// resource. When the resource is missing, an error box says so and the default look
// stays. Returns whether the style was applied.
bool ApplyCarbonStyle(QApplication& app, TZoMessageBox& box,
                      const QString& resource = CarbonStyleResource);
