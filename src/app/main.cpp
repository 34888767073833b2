#include "app/ui/AppRoot.h"
#include "app/ui/AppView.h"
#include "cloud/AuthService.h"
#include "cloud/EventTracker.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"
#include "core/StartupFrames.h"
#include "vehicle/ProcessRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {
std::unique_ptr<AppRoot> g_root;

// Each step finished before the next; the root is shown only at the end.
QCoro::Task<void> startUp() {
    try {
        co_await SimpleLogger::init();
        SimpleLogger::info(QStringLiteral("Dravenly 正在启动..."));
        // The box store lives directly in the per-user documents folder.
        QDir().mkpath(Paths::instance().documentsDir());
        eventTracker().openQueueBox(); // "event_tracking_queue"; throws when it cannot be opened
        Preferences::instance();
        setStartupSystemDefaultLocale(systemDefaultLocale());
        co_await authService().restoreSession();
        // What the first frames do not need waits for them, the tracker's first flush too.
        startupFramesPendingProvider().set(true);
        eventTracker().start(); // not awaited: its flush timer and first flush run in the background
        g_root = std::make_unique<AppRoot>();
        if (qEnvironmentVariableIsSet("DRAVENLY_EXIT_AFTER_LOGIN_FRAME")) {
            // Benchmark hook: say so on standard error and end as soon as the
            // login page has been drawn.
            QObject::connect(g_root->view(), &AppView::locationPainted, qApp, [](const QString& location) {
                if (location != QLatin1String("/login")) return;
                std::fputs("first frame\n", stderr);
                std::fflush(stderr);
                QCoreApplication::exit(0);
            });
        }
        g_root->show();
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("启动失败"), QString::fromUtf8(e.what()));
        QCoreApplication::exit(1);
    }
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dravenly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dravenly"));
    QTimer::singleShot(0, [] { startGuarded(QStringLiteral("startUp"), startUp()); });
    const int code = app.exec();
    g_root.reset();
    // A device scan may still run its adb child.
    process::killAllAndDrain(std::chrono::seconds(3));
    // Its QProcess went to deleteLater, and no event loop runs any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
