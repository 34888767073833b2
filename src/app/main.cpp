#include "TranslationKeys.h"
#include "app/SingleInstance.h"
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
#include "core/StartupNotices.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Notices.h"
#include "diagnostics/PcLogUploadService.h"
#include "ota/OtaStorage.h"
#include "vehicle/ProcessRunner.h"

#include "core/ErrorText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace {
std::unique_ptr<AppRoot> g_root;
std::unique_ptr<SingleInstance> g_instance;

Translator startupTranslator() {
    try {
        return translatorProvider().state();
    } catch (...) {
        return Translator(languageTag(systemDefaultLocale()));
    }
}

// Never a silent exit: the technician reads why, then the tool ends.
void showMessageAndExit(const QString& text, int code) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dravenly"), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    appwidgets::setButtonText(box->button(QMessageBox::Ok), tk::ok(startupTranslator()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [code] { QCoreApplication::exit(code); });
    box->open();
}

void failStartUp(const QString& folder, const QString& reason) {
    SimpleLogger::error(QStringLiteral("启动失败 folder=") + folder, reason);
    showMessageAndExit(tk::startupFailed(startupTranslator())
                           .replace(QStringLiteral("{folder}"), QDir::toNativeSeparators(folder))
                           .replace(QStringLiteral("{reason}"), reason),
                       1);
}

void bringForward() {
    if (!g_root) return; // still starting: its window comes up by itself
    AppView* view = g_root->view();
    view->setWindowState((view->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    view->show();
    view->raise();
    view->activateWindow();
    showInfoToast(view, tk::startupAlreadyRunning(translatorProvider().state()));
    SimpleLogger::info(QStringLiteral("[App] 再次启动请求，已将窗口前置"));
}

// Each step finished before the next; the root is shown only at the end.
QCoro::Task<void> startUp() {
    QString folder; // what the running step works in, for the message if it fails
    try {
        co_await SimpleLogger::init();
        SimpleLogger::info(QStringLiteral("Dravenly 正在启动..."));
        if (const auto problem = SimpleLogger::fileProblem()) {
            startupNotices().append({StartupNotice::Kind::logFileOff, problem->folder});
            SimpleLogger::warn(QStringLiteral("[App] 日志文件不可用，本次运行仅输出到控制台 folder=") + problem->folder +
                               QStringLiteral(" reason=") + problem->reason);
        }

        // One tool per profile: a second would flush the same queue and link
        // the same vehicle.
        folder = Paths::instance().applicationSupportDir();
        g_instance = std::make_unique<SingleInstance>(folder);
        switch (g_instance->acquire()) {
        case SingleInstance::Outcome::first:
            QObject::connect(g_instance.get(), &SingleInstance::showRequested, qApp, bringForward);
            g_instance->listen();
            break;
        case SingleInstance::Outcome::alreadyRunning: {
            SimpleLogger::info(QStringLiteral("[App] Dravenly 已在运行，请求已打开的窗口前置后退出"));
            const bool answered = co_await g_instance->askFirstToShow(3s);
            if (answered) {
                QCoreApplication::exit(0);
                co_return;
            }
            SimpleLogger::warn(QStringLiteral("[App] 已运行的 Dravenly 未响应前置请求"));
            showMessageAndExit(tk::startupAlreadyRunning(startupTranslator()), 0);
            co_return;
        }
        case SingleInstance::Outcome::unguarded:
            // Nothing stops a second start then; the tool can still do its job.
            SimpleLogger::warn(QStringLiteral("[App] 无法建立单实例锁，继续启动: ") + g_instance->problem());
            break;
        }

        // The box store lives directly in the per-user documents folder; when
        // that cannot take it, this run's events are kept in memory.
        folder = Paths::instance().documentsDir();
        QDir().mkpath(folder);
        EventTracker& tracker = eventTracker();
        tracker.openQueueBox(); // "event_tracking_queue"
        if (const auto& kept = tracker.queueFileSetAside())
            startupNotices().append({StartupNotice::Kind::queueFileSetAside, *kept});
        if (const auto& problem = tracker.queueProblem())
            startupNotices().append({StartupNotice::Kind::queueInMemory, problem->folder});
        folder = Paths::instance().applicationSupportDir();
        Preferences::instance();
        setStartupSystemDefaultLocale(systemDefaultLocale());
        // The restore asks the credential store only once the window's first
        // frame is drawn (a store may hold the event loop when first reached);
        // the root sets the login state when it has ended.
        AuthService& auth = authService();
        auth.holdStartStore();
        QCoro::Task<void> restore = auth.restoreSession();
        // Nothing downloads or packs yet: every part file in the store, and
        // every log-packing folder, is a cut-off run's.
        otaStorage().removeStalePartFiles();
        PcLogUploadService::removeLeftoverFolders(Paths::instance());
        // What the first frames do not need waits for them, the tracker's first flush too.
        startupFramesPendingProvider().set(true);
        tracker.start(); // not awaited: its flush timer and first flush run in the background
        g_root = std::make_unique<AppRoot>();
        if (qEnvironmentVariableIsSet("DRAVENLY_EXIT_AFTER_LOGIN_FRAME")) {
            // Benchmark hook: say so on standard error when the window is first
            // drawn, and end as soon as the login page has been drawn.
            QObject::connect(g_root->view(), &AppView::locationPainted, qApp, [](const QString& location) {
                static bool firstWindow = true;
                if (firstWindow) {
                    firstWindow = false;
                    std::fputs("first window\n", stderr);
                    std::fflush(stderr);
                }
                if (location != QLatin1String("/login")) return;
                std::fputs("first frame\n", stderr);
                std::fflush(stderr);
                QCoreApplication::exit(0);
            });
        }
        g_root->show();
        co_await std::move(restore);
    } catch (const std::exception& e) { failStartUp(folder, errortext::what(e)); } catch (...) {
        failStartUp(folder, QStringLiteral("unknown error"));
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
    g_instance.reset();
    // A device scan may still run its adb child.
    process::killAllAndDrain(std::chrono::seconds(3));
    // Its QProcess went to deleteLater, and no event loop runs any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
