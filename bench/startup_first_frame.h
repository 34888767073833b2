#pragma once
// The window of the start-up references: it says "first frame" on standard
// error when it has drawn its first frame, at the point where the tool's
// benchmark hook says it (a zero timer from the window's paint event, so the
// children are drawn too), and ends the program right after.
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
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first frame\n", stderr);
                std::fflush(stderr);
                QCoreApplication::exit(0);
            });
        }
        return r;
    }

private:
    bool _done = false;
};
