#pragma once

#include <QColor>
#include <QPixmap>

// The few marks of the issue report tab that the tool's icon set lacks,
// drawn over its own shapes.
namespace logreporticons {
QPixmap expandArrow(bool open, const QColor& color, int size = 20);
QPixmap linkOff(const QColor& color, int size = 24);
QPixmap radioChecked(const QColor& color, int size = 20);
} // namespace logreporticons
