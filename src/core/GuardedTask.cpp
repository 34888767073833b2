#include "core/GuardedTask.h"

#include "core/ErrorText.h"
#include "core/SimpleLogger.h"

#include <QScopeGuard>
#include <exception>

namespace {
void logFailure(const QString& what, const QString& detail) {
    SimpleLogger::error(QStringLiteral("[Task] 后台任务异常: ") + what + QStringLiteral(": ") + detail);
}

int running = 0;

QCoro::Task<void> guard(QString what, QCoro::Task<void> task) {
    ++running;
    const auto ended = qScopeGuard([] { --running; });
    try {
        co_await std::move(task);
    } catch (const std::exception& e) { logFailure(what, errortext::what(e)); } catch (...) {
        logFailure(what, QStringLiteral("未知异常"));
    }
}
} // namespace

void startGuarded(QString what, QCoro::Task<void> task) {
    // The returned task is dropped on purpose: QCoro starts it at once and
    // frees it when it ends.
    guard(std::move(what), std::move(task));
}

int guardedTasksRunning() { return running; }
