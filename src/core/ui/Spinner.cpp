/*
 * Draws a turning three-quarter arc, with a timer that runs only while the widget shows.
 */
#include "core/ui/Spinner.h"

#include <QPainter>

Spinner::Spinner(QColor color, int size, QWidget* parent) : QWidget(parent), _color(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer.setInterval(50);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 50 ms make a full turn in 600 ms.
        _angle = (_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, std::max(2, width() / 8), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const int m = pen.width();
    // Angles are in sixteenths of a degree, counter-clockwise, so the minus turns it clockwise.
    p.drawArc(rect().adjusted(m, m, -m, -m), -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) { _timer.start(); }
void Spinner::hideEvent(QHideEvent*) { _timer.stop(); }
