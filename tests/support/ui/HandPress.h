#pragma once
// A press as a hand makes it: down, a pause (long enough for a status push
// to land in it when the test asks so), up, at the widget's centre.

#include <QTest>
#include <QWidget>

inline void pressLikeAHand(QWidget* w, int holdMs) {
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::qWait(holdMs);
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
}
