/*
 * Paints a round mark with an icon at its centre from a level and a disabled flag; setSignal
 * stores both and asks for a repaint only when one of them has changed.
 */
#include "settings/wifi/ui/WifiSignalIcon.h"

#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"

#include <QPainter>

WifiSignalIcon::WifiSignalIcon(int level, bool disabled, QWidget* parent)
    : QWidget(parent), _level(level), _disabled(disabled) {
    setFixedSize(32, 32);
}

void WifiSignalIcon::setSignal(int level, bool disabled) {
    if (level == _level && disabled == _disabled) return;
    _level = level;
    _disabled = disabled;
    update();
}

void WifiSignalIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_disabled ? QColor(0xEE, 0xEE, 0xEE) : QColor(0xE8, 0xEE, 0xF4));
    p.drawEllipse(rect());
    QColor tone;
    // Disabled outranks the level. Otherwise levels 0 and 1 share one grey, and 2 and above are
    // dark.
    if (_disabled) tone = QColor(0xBD, 0xBD, 0xBD);
    else if (_level >= 2) tone = QColor::fromRgba(appcolors::bodyText);
    else tone = QColor(0x9E, 0x9E, 0x9E);
    const int size = 18;
    // At the fixed 32 pixels the offset is (32 - 18) / 2 = 7 on both axes.
    p.drawPixmap((width() - size) / 2, (height() - size) / 2,
                 iconPixmap(_disabled ? IconName::WifiOff : IconName::Wifi, tone, size));
}
