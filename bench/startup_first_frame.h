#pragma once
// The window of the start-up references: it says "first frame" on standard
// error when it has drawn its first frame, as the tool does under its
// benchmark hook, and ends the program right after.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class FirstFrameWindow : public QWidget {
protected:
    bool event(QEvent* e) override {
        const bool r = QWidget::event(e);
        if (e->type() == QEvent::Paint && !_done) {
            _done = true;
            std::fputs("first frame\n", stderr);
            std::fflush(stderr);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return r;
    }

private:
    bool _done = false;
};
