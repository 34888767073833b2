/*
 * Supplies the report tab's marks as pixmaps, taken from the shared icon set or drawn over one of
 * its shapes.
 */
#include "diagnostics/ui/LogReportIcons.h"

#include "core/ui/Icons.h"

#include <QPainter>
#include <QPen>

namespace logreporticons {

QPixmap expandArrow(bool open, const QColor& color, int size) {
    return iconPixmap(open ? IconName::ExpandLess : IconName::ExpandMore, color, size);
}

QPixmap linkOff(const QColor& color, int size) {
    QPixmap p = iconPixmap(IconName::Link, color, size);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is laid out on a 24-unit grid and scales with the icon: at size 48 it is 4 pixels
    // wide and runs from (6,6) to (42,42).
    const qreal unit = qreal(size) / 24.0;
    painter.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3 * unit, 3 * unit), QPointF(21 * unit, 21 * unit));
    return p;
}

QPixmap radioChecked(const QColor& color, int size) { return iconPixmap(IconName::RadioOn, color, size); }

} // namespace logreporticons
