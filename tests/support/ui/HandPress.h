#pragma once
// A press as a hand makes it: down, a pause (long enough for a status push
// to land in it when the test asks so), up, at the widget's centre.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

inline void pressLikeAHand(QWidget* w, int holdMs, QPoint at = {}) {
    if (at.isNull()) at = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::qWait(holdMs);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// A turn of the wheel by steps notches (down), over the widget's centre.
inline void wheelOver(QWidget* w, int steps = 1) {
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}
