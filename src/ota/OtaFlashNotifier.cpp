#include "ota/OtaFlashNotifier.h"

#include "cloud/AuthService.h"
#include "cloud/EventTracker.h"
#include "cloud/ZuvApi.h"
#include "core/Clock.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <QDir>

OtaFlashNotifier::Services OtaFlashNotifier::defaultServices() {
    return Services{AdbClient::instance(), connectionProvider(), currentDeviceProvider(),
                    selectedDeviceSerialProvider(), eventTracker(), authService(), zuvApi()};
}

OtaFlashNotifier::OtaFlashNotifier(QString serial, Services services, QObject* parent)
    : StateNotifier<OtaFlashState>(OtaFlashState{}, parent), _serial(std::move(serial)), _services(services) {
    otaFlashStatusBoard().attach(this);
}

OtaFlashNotifier::~OtaFlashNotifier() {
    stopUsbWatch();
    otaFlashStatusBoard().detach(this);
}

void OtaFlashNotifier::update(const OtaFlashState::Changes& changes) { replaceState(state().copyWith(changes)); }

void OtaFlashNotifier::replaceState(OtaFlashState next) {
    setState(std::move(next));
    otaFlashStatusBoard().sourceChanged();
}

void OtaFlashNotifier::addLog(const QString& code, OtaLogLevel level) {
    SimpleLogger::info(QStringLiteral("[OTA] ") + code);
    QList<OtaLogEntry> logs = state().logs;
    logs.append(OtaLogEntry{Clock::instance().localNow(), code, level});
    update({.logs = std::move(logs)});
}

void OtaFlashNotifier::debugLog(const QString& text) { SimpleLogger::info(QStringLiteral("[OTA] ") + text); }

void OtaFlashNotifier::stopUsbWatch() {
    if (_usbWatchTimer) {
        _usbWatchTimer->stop();
        _usbWatchTimer->deleteLater();
        _usbWatchTimer = nullptr;
    }
    _usbDisconnected = false;
}

void OtaFlashNotifier::cleanupTempDir() {
    const std::optional<QString> dir = std::exchange(_tempDir, std::nullopt);
    if (!dir || !QDir(*dir).exists()) return;
    if (QDir(*dir).removeRecursively())
        SimpleLogger::info(QStringLiteral("[OTA] 已清理临时解压目录: ") + *dir);
    else
        SimpleLogger::warn(QStringLiteral("[OTA] 清理临时目录失败: ") + *dir + QStringLiteral("  ") +
                           QStringLiteral("removeRecursively failed"));
}

void OtaFlashNotifier::reset() {
    stopUsbWatch();
    cleanupTempDir();
    if (state().status == OTAStatus::success) {
        _services.selectedDeviceSerial.set(std::nullopt);
        _services.connection.disconnect();
    }
    replaceState(OtaFlashState{});
}

// The steps below are filled in by the flash sequence.
QCoro::Task<void> OtaFlashNotifier::startFlash(QString, QString) { co_return; }
QCoro::Task<void> OtaFlashNotifier::runSteps(QString) { co_return; }
QCoro::Task<bool> OtaFlashNotifier::resolveTargetSerial() { co_return false; }
void OtaFlashNotifier::startUsbWatch() {}
QCoro::Task<void> OtaFlashNotifier::usbWatchTick() { co_return; }
bool OtaFlashNotifier::checkUsbDisconnected() { return false; }
QCoro::Task<std::optional<QString>> OtaFlashNotifier::extractPackage(QString) { co_return std::nullopt; }
QCoro::Task<bool> OtaFlashNotifier::pushImage(QString) { co_return false; }
QCoro::Task<bool> OtaFlashNotifier::runUpdateEngine() { co_return false; }
OtaTrackingInfo OtaFlashNotifier::captureTrackingInfo(const QString&, const QDateTime&, const QString&) { return {}; }
void OtaFlashNotifier::trackEvent(const QString&) {}
void OtaFlashNotifier::fail(const QString& error) { update({.status = OTAStatus::failed, .error = error}); }
QStringList OtaFlashNotifier::targetArguments() const {
    return _targetSerial ? QStringList{QStringLiteral("-s"), *_targetSerial} : QStringList{};
}

OtaFlashNotifier& otaFlashProvider(const QString& serial) {
    return ProviderScope::current().obtain<OtaFlashNotifier>(QStringLiteral("otaFlash/") + serial, [&serial] {
        return std::make_unique<OtaFlashNotifier>(serial, OtaFlashNotifier::defaultServices());
    });
}

OtaFlashNotifier* findOtaFlashNotifier(const QString& serial) {
    return ProviderScope::current().find<OtaFlashNotifier>(QStringLiteral("otaFlash/") + serial);
}
