// One window, ended right after its first paint.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

class Window : public QWidget {
protected:
    bool event(QEvent* e) override {
        const bool r = QWidget::event(e);
        if (e->type() == QEvent::Paint) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return r;
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(1280, 800);
    w.show();
    return app.exec();
}
