/*
 * Publishes the store's package list as loading, data or error. Construction starts the first
 * read, and a successful deletion leads to another, so listeners follow the folder without asking
 * for it. The coroutines hold a QPointer because the notifier may be destroyed while they wait.
 */
#include "ota/OtaLocalPackagesNotifier.h"

#include "core/ErrorText.h"
#include "core/GuardedTask.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "ota/OtaStorage.h"

#include <QPointer>

OtaLocalPackagesNotifier::OtaLocalPackagesNotifier(Lister lister) : _lister(std::move(lister)) {
    if (!_lister) _lister = [] { return otaStorage().listPackages(); };
    startGuarded(QStringLiteral("OtaLocalPackagesNotifier.reload"), reload());
}

QCoro::Task<void> OtaLocalPackagesNotifier::reload() {
    QPointer<OtaLocalPackagesNotifier> self(this);
    // A list on screen stays there while the new one is read.
    if (!state().hasData() || state().packages.isEmpty()) setState(OtaLocalPackagesState::loading());
    try {
        // The state is set only after the whole list has arrived, so listeners do not see a
        // partial one.
        QList<OtaLocalPackage> list = co_await _lister();
        if (!self) co_return;
        setState(OtaLocalPackagesState::withData(std::move(list)));
    } catch (const std::exception& e) {
        if (!self) co_return;
        setState(OtaLocalPackagesState::withError(errortext::what(e)));
    }
}

QCoro::Task<bool> OtaLocalPackagesNotifier::deletePackage(QString path) {
    QPointer<OtaLocalPackagesNotifier> self(this);
    try {
        co_await otaStorage().deletePackage(path);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[OtaStorage] ") + errortext::what(e));
        co_return false;
    }
    if (!self) co_return false;
    // Awaited, so the caller resumes with the new state in place; a failed read ends in the error
    // state and the deletion still counts as done.
    co_await reload();
    co_return true;
}

OtaLocalPackagesNotifier& otaLocalPackagesProvider() {
    return ProviderScope::current().obtain<OtaLocalPackagesNotifier>(QStringLiteral("otaLocalPackages"));
}
