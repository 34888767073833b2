/*
 * A check box is painted as a sliding switch, while checked state, keyboard handling and signals
 * stay with QCheckBox. Size, hit area and painting are overridden together so that they agree on
 * one fixed track. The base paint is not called, so a text label would not appear.
 */
#include "diagnostics/ui/ToggleSwitch.h"

#include "core/ui/AppTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kWidth = 44;
constexpr int kHeight = 24;
constexpr int kInset = 3;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// This gives 48 by 28, leaving 2 pixels on each side of the track for the focus ring.
QSize ToggleSwitch::sizeHint() const { return {kWidth + 4, kHeight + 4}; }

bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF((width() - kWidth) / 2.0, (height() - kHeight) / 2.0), QSizeF(kWidth, kHeight));
    const bool on = isChecked();
    QColor trackColour = QColor::fromRgba(on ? appcolors::accentGreen : appcolors::hint);
    if (!isEnabled()) trackColour.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColour);
    p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const qreal d = kHeight - 2 * kInset;
    // In a 48 pixel wide widget the track spans 2 to 46 and the knob is 18 across, so x is 25 when
    // on and 5 when off.
    const qreal x = on ? track.right() - kInset - d : track.left() + kInset;
    const QRectF knob(x, track.top() + kInset, d, d);
    // A faint rim keeps the knob visible on a light track too.
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(appcolors::primary), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), kHeight / 2.0 + 1.5, kHeight / 2.0 + 1.5);
    }
}
