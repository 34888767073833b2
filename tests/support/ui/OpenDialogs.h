#pragma once
// For ui/ and e2e/ tests: the dialogs the tool has open, found as a
// technician sees them, and the suffix question answered by typing.

#include "core/ui/AppDialog.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The visible AppDialog of that name, waited for; nullptr when none came.
inline AppDialog* visibleAppDialog(const QString& name, int timeoutMs = 10000) {
    AppDialog* found = nullptr;
    const bool open = QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible() && d->objectName() == name) found = d;
        return found != nullptr;
    }, timeoutMs);
    return open ? found : nullptr;
}

inline bool anyAppDialogVisible() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<AppDialog*>(w) && w->isVisible()) return true;
    return false;
}

// Types into the suffix question and confirms; false when it never opened.
inline bool answerSnSuffix(const QString& typed) {
    AppDialog* d = visibleAppDialog(QStringLiteral("snSuffixDialog"));
    if (!d) return false;
    QTest::keyClicks(d->findChild<QLineEdit*>("snSuffixField"), typed);
    QTest::mouseClick(d->findChild<QPushButton*>("authConfirmButton"), Qt::LeftButton);
    return true;
}

// A dialog's task whose answer the test does not need, for startGuarded.
template <typename T>
QCoro::Task<void> answered(QCoro::Task<T> task) {
    co_await task;
}
