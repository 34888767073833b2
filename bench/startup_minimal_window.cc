// One window, ended right after its first paint (which it announces on
// standard error, as the tool does under its benchmark hook).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class Window : public QWidget {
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(1280, 800);
    w.show();
    return app.exec();
}
