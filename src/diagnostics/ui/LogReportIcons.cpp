#include "diagnostics/ui/LogReportIcons.h"

#include "core/ui/Icons.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

namespace logreporticons {

QPixmap expandArrow(bool open, const QColor& color, int size) {
    const QPixmap down = iconPixmap(IconName::ArrowDropDown, color, size);
    return open ? down.transformed(QTransform().rotate(180)) : down;
}

QPixmap linkOff(const QColor& color, int size) {
    QPixmap p = iconPixmap(IconName::Link, color, size);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = qreal(size) / 24.0;
    painter.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3 * unit, 3 * unit), QPointF(21 * unit, 21 * unit));
    return p;
}

QPixmap radioChecked(const QColor& color, int size) {
    const qreal dpr = 2.0;
    QPixmap p(int(size * dpr), int(size * dpr));
    p.setDevicePixelRatio(dpr);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
    return p;
}

} // namespace logreporticons
