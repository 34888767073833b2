/*
 * Covers the parent widget with a dimmed, focus-holding layer while it is shown. It sits in no
 * layout, so it copies the parent's rectangle itself, both when shown and when an event filter
 * sees the parent resize. Accepting presses and keys stops Qt from passing them on to the parent.
 */
#include "settings/apn/ui/ApnBusyLayer.h"

#include "core/ui/AppTheme.h"
#include "core/ui/Spinner.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ApnBusyLayer::ApnBusyLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("apnBusyLayer"));
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    col->addWidget(new Spinner(QColor::fromRgba(appcolors::amber), 36, this), 0, Qt::AlignHCenter);
    col->addStretch(1);
    // The parent is used without a check, so it must not be null.
    parent->installEventFilter(this);
    hide();
}

bool ApnBusyLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The resize is only observed; the base result lets the parent handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void ApnBusyLayer::showEvent(QShowEvent* event) {
    setGeometry(parentWidget()->rect());
    // Siblings created later would otherwise lie above the layer.
    raise();
    // Keys must not reach a control under the layer.
    setFocus();
    QWidget::showEvent(event);
}

void ApnBusyLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
}

void ApnBusyLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ApnBusyLayer::keyPressEvent(QKeyEvent* event) { event->accept(); }
