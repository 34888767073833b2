/*
 * Gathers what the firmware page shows from the link, the selected vehicle, the download manager,
 * the local packages and the flash of one vehicle, and signals a change when one of them moves.
 * pageSerial decides whose flash is on the page, and watchFlash keeps the subscription on that
 * flash. The page must call noteBuild when it builds: it records what was shown, and the link and
 * serial handlers judge by that record, since the live identity may be gone by then. After a
 * success, unplugging starts a timer that resets the page unless the restart gate is open.
 */
#include "ota/OtaPageState.h"

#include "core/Clock.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaManager.h"
#include "ota/OtaRestartGate.h"
#include "ota/OtaStorage.h"
#include "ota/OtaTimings.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <cmath>

// A running flash counts up to now, an ended one to its finish time. 950 ms gives "950ms", 12340
// ms "12.3s" and 125000 ms "2m 5s". A clock set back gives 0 instead of a negative time, and a
// flash that has not started gives empty text.
QString formatOtaElapsed(const OtaFlashState& state, const QDateTime& now) {
    if (!state.startedAt) return {};
    const QDateTime end = state.finishedAt.value_or(now);
    const qint64 ms = std::max<qint64>(0, state.startedAt->msecsTo(end));
    if (ms < 1000) return QString::number(ms) + QStringLiteral("ms");
    if (ms < 60000) return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral("s");
    const qint64 seconds = std::llround(double(ms % 60000) / 1000.0);
    return QString::number(ms / 60000) + QStringLiteral("m ") + QString::number(seconds) + QStringLiteral("s");
}

QString formatOtaElapsed(const OtaFlashState& state) { return formatOtaElapsed(state, Clock::instance().localNow()); }

namespace otaversion {
QString normalized(const QString& text) { return text.trimmed().toUpper(); }
// The vehicle's version or model may be empty or "?", and both count as not known.
bool known(const QString& t) { return !t.isEmpty() && t != QLatin1String("?"); }
// Expects normalized text, as only a capital "V" is removed.
QString stripped(const QString& t) { return t.startsWith(QLatin1Char('V')) ? t.mid(1) : t; }

// " v1.2.0" and "1.2.0" are the same version here. An unknown vehicle version matches nothing, so
// it does not block a flash in startEnabled.
bool isPresentVersion(const QString& vehicleVersion, const QString& packageVersion) {
    const QString vehicle = normalized(vehicleVersion);
    const QString package = normalized(packageVersion);
    return known(vehicle) && !package.isEmpty() && stripped(vehicle) == stripped(package);
}

// Compares without the leading "V". Without a usable version on both sides the answer is false, so
// an unknown version is not reported as a downgrade.
bool isDowngrade(const QString& vehicleVersion, const QString& packageVersion) {
    const QString vehicle = stripped(normalized(vehicleVersion));
    const QString package = stripped(normalized(packageVersion));
    return known(normalized(vehicleVersion)) && !vehicle.isEmpty() && !package.isEmpty() &&
           OtaStorage::compareVersions(package, vehicle) < 0;
}
} // namespace otaversion

namespace {
QCoro::Task<void> reloadLocalPackages() { co_await otaLocalPackagesProvider().reload(); }

// Takes the path by value: the coroutine runs on after its caller has returned, and the package it
// came from may be gone. The result is dropped because deletePackage logs a failure itself.
QCoro::Task<void> deleteLocalPackage(QString path) { co_await otaLocalPackagesProvider().deletePackage(path); }
} // namespace

OtaPageState::OtaPageState(QObject* parent) : QObject(parent) {
    _resetTimer.setSingleShot(true);
    _resetTimer.setTimerType(Qt::PreciseTimer);
    connect(&_resetTimer, &QTimer::timeout, this, &OtaPageState::onResetTimer);

    _linkSub = connectionProvider().listen([this](DeviceTcpState previous, DeviceTcpState next) {
        onLinkChanged(previous, next);
        emitChanged();
    });
    _serialSub = selectedDeviceSerialProvider().listen(
        [this](const std::optional<QString>&, const std::optional<QString>& next) {
            // May reset the old vehicle's flash, which can change pageSerial. The subscription is
            // therefore moved afterwards, and listeners are told last, when both are settled.
            onSelectedSerialChanged(next);
            watchFlash();
            emitChanged();
        });
    _deviceSub = currentDeviceProvider().listen([this](const DeviceIdentity&, const DeviceIdentity&) {
        // The business SN can arrive or vanish without a change of the selected serial, and it
        // decides which flash is shown.
        watchFlash();
        emitChanged();
    });
    _managerSub = otaManagerProvider().listen([this](const OtaManagerState& previous, const OtaManagerState& next) {
        onManagerChanged(previous, next);
        emitChanged();
    });
    _localSub = otaLocalPackagesProvider().listen(
        [this](const OtaLocalPackagesState&, const OtaLocalPackagesState&) { emitChanged(); });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { emitChanged(); });
    watchFlash();
}

OtaPageState::~OtaPageState() {
    _resetTimer.stop();
    // The gate is shared and outlives the page. Left open, it would go on suppressing the
    // automatic reset for the next page.
    if (otaRestartGate().state()) {
        otaRestartGate().set(false);
        SimpleLogger::info(QStringLiteral("[OtaPage] dispose 时大闸仍处于开启状态，已自动关闭（用户离开页面未手动重启）"));
    }
}

void OtaPageState::selectPackage(const OtaLocalPackage& package) {
    _selected = package;
    emitChanged();
}

void OtaPageState::clearSelection() {
    if (!_selected) return;
    _selected.reset();
    emitChanged();
}

void OtaPageState::setRemoteListExpanded(bool expanded) {
    if (_remoteListExpanded == expanded) return;
    _remoteListExpanded = expanded;
    emitChanged();
}

// The business SN wins over the adb serial because a flash is keyed by it when the vehicle has
// one. The result can change for the same vehicle, for example when its identity is lost in a
// reboot.
QString OtaPageState::liveSerial() const {
    const QString sn = currentDeviceProvider().state().sn;
    if (!sn.isEmpty()) return sn;
    return selectedDeviceSerialProvider().state().value_or(QString());
}

namespace {
// A flash that is chosen, running or ended and not reset yet.
bool onScreen(const OtaFlashNotifier* n) {
    if (!n) return false;
    const OTAStatus s = n->state().status;
    return n->isBusy() || n->state().isRunning() || s == OTAStatus::success || s == OTAStatus::failed;
}
} // namespace

// Keeps the page on a flash while the vehicle's identity changes. If the flash is held as "SN1"
// and the live serial turns into "A1" during a reboot, "SN1" is still returned until that flash is
// reset. A busy or running flash under the live serial takes over.
QString OtaPageState::pageSerial() const {
    const QString live = liveSerial();
    if (_heldSerial.isEmpty() || _heldSerial == live || !onScreen(findOtaFlashNotifier(_heldSerial))) return live;
    // Another vehicle's flash takes the page.
    if (const OtaFlashNotifier* other = live.isEmpty() ? nullptr : findOtaFlashNotifier(live);
        other && (other->isBusy() || other->state().isRunning()))
        return live;
    return _heldSerial;
}

// Null only when there is neither a held nor a live serial, so callers must test for it.
OtaFlashNotifier* OtaPageState::flashNotifier() const {
    const QString serial = pageSerial();
    return serial.isEmpty() ? nullptr : &otaFlashProvider(serial);
}

OtaFlashState OtaPageState::flashState() const {
    OtaFlashNotifier* n = flashNotifier();
    return n ? n->state() : OtaFlashState{};
}

bool OtaPageState::linked() const { return isLinkUp(connectionProvider().state()); }

bool OtaPageState::running() const { return flashState().isRunning(); }

QString OtaPageState::vehicleVersion() const { return otaversion::normalized(currentDeviceProvider().state().version); }
QString OtaPageState::vehicleModel() const { return otaversion::normalized(currentDeviceProvider().state().model); }

bool OtaPageState::isPresentVersion(const OtaLocalPackage& package) const {
    return otaversion::isPresentVersion(vehicleVersion(), OtaStorage::versionOf(package));
}

// Needs a selected package that differs from the vehicle's version, and no flash under way.
// Neither the link nor a downgrade is weighed here.
bool OtaPageState::startEnabled() const {
    if (!_selected || isPresentVersion(*_selected)) return false;
    OtaFlashNotifier* n = flashNotifier();
    return !(n && (n->isBusy() || n->state().isRunning()));
}

OtaLocalCardState OtaPageState::localCardState(const OtaLocalPackage& package) const {
    using namespace otaversion;
    OtaLocalCardState s;
    const OtaManagerState& manager = otaManagerProvider().state();
    const QString version = normalized(OtaStorage::versionOf(package));
    if (manager.status == OtaDownloadStatus::downloading) {
        // If the package in download is not recorded, the latest one stands in for it.
        const OtaRemotePackagePtr& p = manager.downloadingPackage ? manager.downloadingPackage : manager.latestPackage;
        // A label carries the "V" the cloud's version may lack.
        s.downloading = p && stripped(normalized(p->pkgVersion)) == stripped(version);
    }
    s.selected = _selected && _selected->path == package.path;
    const QString vehicle = vehicleVersion();
    s.current = known(vehicle) && !version.isEmpty() && (vehicle == version || stripped(vehicle) == stripped(version));
    // Recommended means three things at once: the file is the latest release, its model fits, and
    // it is newer than the vehicle. With a vehicle at "V1.2.0" and a latest of "1.3.0", a file
    // labelled "V1.3.0" qualifies if the model agrees. An unknown model or vehicle version does
    // not rule a file out.
    if (manager.latestPackage) {
        const QString model = vehicleModel();
        const bool sameRelease = stripped(version) == stripped(normalized(manager.latestPackage->pkgVersion));
        const bool modelFits = !known(model) || model == normalized(package.modelLabel());
        const bool newer = !known(vehicle) ||
                           (!stripped(vehicle).isEmpty() && OtaStorage::compareVersions(stripped(version), stripped(vehicle)) > 0);
        s.recommended = sameRelease && modelFits && newer;
    }
    return s;
}

OtaRemoteCardState OtaPageState::remoteCardState(const OtaRemotePackagePtr& package) const {
    OtaRemoteCardState s;
    if (!package) return s;
    // Compares pointers, not contents; the manager puts the same object into its list and into
    // latestPackage.
    s.latest = package == otaManagerProvider().state().latestPackage;
    const QString md5 = package->pkgMd5.toLower();
    for (const OtaLocalPackage& local : localPackages()) {
        // Either the id or the MD5 is enough. Empty values are excluded, as files without metadata
        // would otherwise match.
        if ((!package->otapkgId.isEmpty() && local.otapkgId == package->otapkgId) ||
            (!md5.isEmpty() && local.fileMd5 == md5))
            s.downloaded = true;
        // The same version text under another package id is a different build, so the card can
        // tell it apart from a downloaded one. Both ids must be known.
        if (OtaStorage::versionOf(local) == package->pkgVersion && !local.otapkgId.isEmpty() &&
            !package->otapkgId.isEmpty() && local.otapkgId != package->otapkgId)
            s.versionTaken = true;
    }
    return s;
}

QList<OtaLocalPackage> OtaPageState::localPackages() const {
    const OtaLocalPackagesState& local = otaLocalPackagesProvider().state();
    return local.hasData() ? local.packages : QList<OtaLocalPackage>{};
}

// Counts files, not bytes. Before the list is read, or after a failed read, it is empty and this
// is normally false.
bool OtaPageState::storageFull() const { return localPackages().size() >= OtaStorage::softLimit; }

// Records what the page is about to show and returns true once per success, when the dialog is
// due. Later builds of the same success return false until an idle status has been built in
// between.
bool OtaPageState::noteBuild() {
    const QString serial = pageSerial();
    // Held only while the flash is on screen. Once it is reset, the empty value lets pageSerial
    // follow the live vehicle again.
    _heldSerial = onScreen(serial.isEmpty() ? nullptr : findOtaFlashNotifier(serial)) ? serial : QString();
    watchFlash();
    const OtaFlashState flash = flashState();
    // This snapshot is what onLinkChanged and onSelectedSerialChanged consult; both run after the
    // live values have already moved on.
    _builtStatus = flash.status;
    _builtSerial = serial;
    _builtSelectedSerial = selectedDeviceSerialProvider().state().value_or(QString());
    if (flash.status == OTAStatus::idle) _successDialogShown = false;
    if (flash.status == OTAStatus::success && !_successDialogShown) {
        _successDialogShown = true;
        return true;
    }
    return false;
}

void OtaPageState::watchFlash() {
    const QString serial = pageSerial();
    // The flag makes the first call go through even when the serial is empty, as _watchedSerial
    // starts out empty too. Later calls with the same serial keep the subscription.
    if (_flashWatched && serial == _watchedSerial) return;
    _flashWatched = true;
    _watchedSerial = serial;
    // The old subscription goes first, so an empty serial leaves no flash watched.
    _flashSub.reset();
    if (serial.isEmpty()) return;
    _flashSub = otaFlashProvider(serial).listen([this](const OtaFlashState&, const OtaFlashState&) { emitChanged(); });
}

// Reacts to the loss of the link, not to its absence: a change between two states that are both
// down does nothing. A link that returns in time stops the pending reset.
void OtaPageState::onLinkChanged(DeviceTcpState previous, DeviceTcpState next) {
    if (isLinkUp(next)) {
        _resetTimer.stop();
        return;
    }
    if (!isLinkUp(previous)) return;
    if (_selected) {
        _selected.reset();
    }
    if (_builtStatus == OTAStatus::success) {
        // The serial of the success on screen: the identity may be gone when the timer fires.
        _resetSerial = _builtSerial;
        _resetTimer.start(otaTimings().pageResetDelay);
    }
}

// Clears the page after a success when the vehicle stays unplugged. An open restart gate means the
// link loss belongs to the flash's own restart, so the result stays.
void OtaPageState::onResetTimer() {
    if (otaRestartGate().state()) {
        SimpleLogger::info(QStringLiteral("[OtaPage] 3秒定时器触发但处于 OTA 重启保护期，跳过自动重置"));
        return;
    }
    if (connectionProvider().state() == DeviceTcpState::connected) return;
    // Uses the serial noted when the link dropped; the present page serial is only the fallback.
    const QString serial = _resetSerial.isEmpty() ? pageSerial() : _resetSerial;
    if (!serial.isEmpty()) otaFlashProvider(serial).reset();
    clearSelection();
    SimpleLogger::info(QStringLiteral("[OtaPage] 检测到升级成功后设备已拔除超过 3 秒，全自动重置面板恢复清爽状态"));
    emitChanged();
}

// Drops a shown success when another vehicle is selected, so its result is not taken for the new
// one's.
void OtaPageState::onSelectedSerialChanged(const std::optional<QString>& next) {
    if (!next || next->isEmpty() || _builtStatus != OTAStatus::success) return;
    // The flashed vehicle is the one the last build showed (pageSerial may already follow the
    // new serial). Its adb serial differs from its business SN, so either counts as the same vehicle.
    if (_builtSerial.isEmpty() || *next == _builtSerial || *next == _builtSelectedSerial) return;
    // With a business SN as the key, the newly selected adb serial may still be the flashed
    // vehicle; the target serial shows that.
    if (const OtaFlashNotifier* flashed = findOtaFlashNotifier(_builtSerial); flashed && flashed->targetSerial() == *next) return;
    // No signal is sent here, as the listener that calls this sends one afterwards.
    otaFlashProvider(_builtSerial).reset();
    _selected.reset();
}

void OtaPageState::onManagerChanged(const OtaManagerState& previous, const OtaManagerState& next) {
    // Acts on the step into done, so further changes while the status is still done do not read
    // the folder again.
    if (previous.status == OtaDownloadStatus::downloading && next.status == OtaDownloadStatus::done)
        startGuarded(QStringLiteral("OtaLocalPackagesNotifier::reload"), reloadLocalPackages());
}

// Reads the local list before asking the cloud, so the list can appear without waiting for the
// network. The remote list then opens only if the latest package is not stored. Without a latest
// package it stays as it was.
QCoro::Task<void> OtaPageState::runOpeningSteps() {
    QPointer<OtaPageState> self(this);
    // Each wait can outlast the page, hence the check of self after it.
    co_await otaLocalPackagesProvider().reload();
    if (!self) co_return;
    co_await otaManagerProvider().checkForUpdates();
    if (!self) co_return;
    _openingDone = true;
    const OtaManagerState& manager = otaManagerProvider().state();
    if (!manager.latestPackage) {
        emitChanged();
        co_return;
    }
    const QString id = manager.latestPackage->otapkgId;
    bool stored = false;
    if (!id.isEmpty())
        for (const OtaLocalPackage& local : localPackages())
            if (local.otapkgId == id) stored = true;
    setRemoteListExpanded(!stored);
    // Needed besides setRemoteListExpanded, which is silent when the value is unchanged;
    // _openingDone has changed in any case.
    emitChanged();
}

QCoro::Task<void> OtaPageState::checkFromButton() {
    QPointer<OtaPageState> self(this);
    co_await otaManagerProvider().checkForUpdates();
    if (!self) co_return;
    // Opens the list whatever the outcome, since checkForUpdates puts a failure into the state and
    // does not throw.
    setRemoteListExpanded(true);
}

void OtaPageState::cancelDownload() {
    otaManagerProvider().cancelDownload();
    setRemoteListExpanded(true);
}

void OtaPageState::deleteConfirmed(const OtaLocalPackage& package) {
    // The selection goes before the deletion starts, so the start button cannot offer a file that
    // is being removed.
    if (_selected && _selected->path == package.path) clearSelection();
    startGuarded(QStringLiteral("OtaLocalPackagesNotifier::deletePackage"), deleteLocalPackage(package.path));
}

void OtaPageState::retry() {
    const QString serial = pageSerial();
    if (!serial.isEmpty()) otaFlashProvider(serial).reset();
    clearSelection();
    // clearSelection is silent when nothing was selected, so the signal is sent here as well.
    emitChanged();
}

// Call it when the user confirms, while the identity is still present. Holding the serial now lets
// pageSerial stay with this flash even if the identity vanishes before the next build. Without a
// business SN, the earlier _pendingReconnectSn is kept.
void OtaPageState::noteFlashConfirmed(const QString& serial) {
    const QString sn = currentDeviceProvider().state().sn;
    if (!sn.isEmpty()) _pendingReconnectSn = sn;
    _heldSerial = serial;
}
