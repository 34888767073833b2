// One window, ended right after its first paint.
#include "startup_first_frame.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstFrameWindow w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(1280, 800);
    w.show();
    return app.exec();
}
