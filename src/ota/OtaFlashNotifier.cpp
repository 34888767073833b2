/*
 * Flashes one vehicle with a firmware package over adb and publishes the run as a state with its
 * own log. startFlash admits one run at a time; runSteps then works through a fixed table: choose
 * the target, unpack, update the controller, push the image, run the installer. Steps share
 * results through members such as _target, _image and the temporary folders. A step that cannot go
 * on publishes its failure and returns false, which ends the run. A timer watches for a lost
 * connection but only sets a flag, read between steps. The notifier can die during any wait, so
 * coroutines test a QPointer before touching members again.
 */
#include "ota/OtaFlashNotifier.h"
#include "core/ErrorText.h"

#include "cloud/AuthService.h"
#include "cloud/EventRecord.h"
#include "cloud/EventTracker.h"
#include "cloud/ZuvApi.h"
#include "core/Clock.h"
#include "core/GuardedTask.h"
#include "core/Paths.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "ota/OtaExtractWorker.h"
#include "ota/OtaFlashOutputs.h"
#include "ota/OtaTimings.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The same path stands twice in the installer command below, as its source and its save path. A
// change here must be made there too, or the installer looks for a file that the push did not
// write.
const QString kVehicleImage = QStringLiteral("/userdata/update.img");
const QString kUpdateEngineCommand =
    QStringLiteral("updateEngine --image_url=/userdata/update.img --misc=update --savepath=/userdata/update.img");

constexpr double kMegabyte = 1048576.0;

// Binary megabytes: 1572864 bytes with two decimals gives 1.50. The push estimate divides by the
// same constant, so the sizes in the log and the estimate agree.
QString megabytes(qint64 bytes, int decimals) { return QString::number(double(bytes) / kMegabyte, 'f', decimals); }
QString seconds(qint64 ms, int decimals) { return QString::number(double(ms) / 1000.0, 'f', decimals); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Files below folder, depth first, each folder's entries by name.
QStringList filesBelow(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    // A folder's own files come before anything in its subfolders. With b.zip at the top and
    // a/c.zip below, b.zip is listed first, and the search for a nested archive depends on that
    // order.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        out.append(f.filePath());
    // Linked folders are left out, so a symbolic link back to a parent cannot send the recursion
    // round without end.
    for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        out += filesBelow(d.filePath());
    return out;
}

// The archive inside an extracted package: update.zip anywhere, else the
// first archive in listing order.
std::optional<QString> findNestedArchive(const QString& folder) {
    std::optional<QString> first;
    for (const QString& path : filesBelow(folder)) {
        const QString name = QFileInfo(path).fileName().toLower();
        // This match ends the search at once, even when another archive was noted earlier: with
        // a.zip and sub/update.zip the result is sub/update.zip. Names are compared in lower case,
        // so UPDATE.ZIP counts as well.
        if (name == QLatin1String("update.zip")) return path;
        if (!first && name.endsWith(QLatin1String(".zip"))) first = path;
    }
    return first;
}

// Built outside the coroutines, whose frames g++ 12 cannot give braced lists of texts.
QStringList pushArguments(QStringList target, const QString& image) {
    target << QStringLiteral("push") << image << kVehicleImage;
    return target;
}

// The flash's connection, online; without one nothing is there to flash.
bool targetPresent(const QList<AdbDevice>& devices, const std::optional<DeviceInstance>& target) {
    return target && VehicleTarget::present(devices, *target, VehicleTarget::Presence::online);
}

// Left over by a flash that never got to its clean-up; errors are ignored.
// Only real folders of this user go: a link planted under one of the names
// is left alone, never followed into what it points at.
void removeStaleFolders(const QString& temp) {
    const QDir dir(temp);
    for (const char* prefix : {"zuv_ota_zip_", "zuv_ota_nested_"}) {
        // The filter still lets links to folders through, so the loop below has to sort them out
        // itself.
        const QFileInfoList stale = dir.entryInfoList({QString::fromLatin1(prefix) + QLatin1Char('*')},
                                                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& f : stale) {
            // isDir() follows a link to its target and would accept it, hence the separate tests
            // for links and junctions.
            if (f.isSymLink() || f.isJunction() || !f.isDir()) continue;
#ifdef Q_OS_UNIX
            // A temp folder may be shared between users, and another user's folder can carry the
            // same prefix.
            if (f.ownerId() != ::geteuid()) continue;
#endif
            QDir(f.filePath()).removeRecursively();
        }
    }
}

void removeFolder(const QString& folder) {
    // A folder that is already gone is no failure and gives no warning.
    if (!QDir(folder).exists()) return;
    if (QDir(folder).removeRecursively())
        SimpleLogger::info(QStringLiteral("[OTA] 已清理临时解压目录: ") + folder);
    else
        SimpleLogger::warn(QStringLiteral("[OTA] 清理临时目录失败: ") + folder + QStringLiteral("  ") +
                           QStringLiteral("removeRecursively failed"));
}

} // namespace

// The values are matched to the fields of Services by position, so the order here must follow the
// order of the declaration.
OtaFlashNotifier::Services OtaFlashNotifier::defaultServices() {
    return Services{AdbClient::instance(), connectionProvider(), currentDeviceProvider(),
                    selectedDeviceSerialProvider(), eventTracker(), authService(), zuvApi()};
}

OtaFlashNotifier::OtaFlashNotifier(QString serial, Services services, QObject* parent)
    : StateNotifier<OtaFlashState>(OtaFlashState{}, parent), _serial(std::move(serial)), _services(services) {
    otaFlashStatusBoard().attach(this);
    // A link may already be up when the notifier is made, and the listener below only hears later
    // changes.
    noteLink();
    // The states passed in are ignored: noteLink reads the connection itself, so it works the same
    // from here, from the constructor and from chooseTarget.
    _linkSub = _services.connection.listen([this](DeviceTcpState, DeviceTcpState) { noteLink(); });
}

// Remembers the connection this vehicle was last seen on. Nothing here clears _lastLinked when the
// link drops: chooseTarget needs the old connection to refuse a different device that has taken
// its place. A live link replaces the memory, while the connection's history only fills an empty
// one.
void OtaFlashNotifier::noteLink() {
    if (const std::optional<DeviceInstance> linked = linkedInstance()) {
        _lastLinked = linked;
        return;
    }
    // Made after this vehicle's link ended: its last connection still decides.
    const std::optional<ConnectionNotifier::LastLink>& last = _services.connection.lastLink();
    if (!_lastLinked && last && (last->sn == _serial || last->instance.serial == _serial)) _lastLinked = last->instance;
}

OtaFlashNotifier::~OtaFlashNotifier() {
    stopUsbWatch();
    // The board was given this pointer in the constructor and must not keep it past this point.
    otaFlashStatusBoard().detach(this);
}

// Fields not named in the changes keep their value, so a step can set a new message without losing
// the logs or the start time.
void OtaFlashNotifier::update(const OtaFlashState::Changes& changes) { replaceState(state().copyWith(changes)); }

// The state is set before the board is told, so whoever reads it on that signal finds the new one.
// State changes in this code go through here; calling setState directly would leave the board
// behind.
void OtaFlashNotifier::replaceState(OtaFlashState next) {
    setState(std::move(next));
    otaFlashStatusBoard().sourceChanged();
}

// Codes carry names from archives, the cloud and the vehicle's output: one
// log line each, whatever those hold. The screen keeps the text as it is.
// The arguments of a code may hold the vehicle's output: the log gets its start.
constexpr qsizetype kOtaLineChars = 1000;

void OtaFlashNotifier::addLog(const QString& code, OtaLogLevel level) {
    SimpleLogger::info(QStringLiteral("[OTA] ") + SimpleLogger::excerpt(code, kOtaLineChars));
    // The list is copied, extended and put back through update, because the entry reaches
    // listeners only as part of a new state.
    QList<OtaLogEntry> logs = state().logs;
    logs.append(OtaLogEntry{Clock::instance().localNow(), code, level});
    update({.logs = std::move(logs)});
}

// Writes to the log only. Unlike addLog it leaves the state's list alone, so technical detail such
// as device serials and commands does not appear among the entries of the run.
void OtaFlashNotifier::debugLog(const QString& text) {
    SimpleLogger::info(QStringLiteral("[OTA] ") + SimpleLogger::excerpt(text, kOtaLineChars));
}

// Also clears the disconnect flag, so a cable pulled in an earlier run cannot end the next one. A
// tick still waiting for its device list notices the missing timer when it resumes and drops its
// result.
void OtaFlashNotifier::stopUsbWatch() {
    if (_usbWatchTimer) {
        _usbWatchTimer->stop();
        _usbWatchTimer->deleteLater();
        _usbWatchTimer = nullptr;
    }
    _usbDisconnected = false;
}

// Both members are emptied before the folders are deleted, so a second call finds nothing to do.
// It works whichever of the two holds the outer folder, since extractPackage swaps them once a
// nested archive has been unpacked.
void OtaFlashNotifier::cleanupTempDir() {
    const std::optional<QString> dir = std::exchange(_tempDir, std::nullopt);
    const std::optional<QString> outer = std::exchange(_otherTempDir, std::nullopt);
    if (dir) removeFolder(*dir);
    if (outer && outer != dir) removeFolder(*outer);
}

void OtaFlashNotifier::reset() {
    stopUsbWatch();
    cleanupTempDir();
    // The old status has to be read before the state is replaced at the end. Only after a
    // successful flash are the selection and the connection dropped; after a failure both stay, so
    // the same vehicle can be tried again.
    if (state().status == OTAStatus::success) {
        _services.selectedDeviceSerial.set(std::nullopt);
        _services.connection.disconnect();
    }
    replaceState(OtaFlashState{});
}

// Changes the status and the error only. The logs and the progress reached so far stay in the
// state next to the error.
void OtaFlashNotifier::fail(const QString& error) { update({.status = OTAStatus::failed, .error = error}); }

void OtaFlashNotifier::failWith(const QString& logCode, const QString& errorCode) {
    addLog(logCode, OtaLogLevel::error);
    fail(errorCode);
}

// Without a target the list is empty and adb would get no device option. In a run the steps come
// after chooseTarget, which lets the run go on only once _target is set.
QStringList OtaFlashNotifier::targetArguments() const { return _target ? _target->adbOption() : QStringList{}; }

// Gives a connection only when the link is up, has an instance and belongs to this flash's serial.
// In any other case it gives nothing, so a link to another vehicle is not taken for this one.
std::optional<DeviceInstance> OtaFlashNotifier::linkedInstance() const {
    const DeviceTcpState s = _services.connection.state();
    if (!isLinkUp(s)) return std::nullopt;
    const std::optional<DeviceInstance>& linked = _services.connection.instance();
    if (!linked) return std::nullopt;
    // The firmware page's vehicle is the link's when its SN (or, without the
    // dealer service, its adb serial) is this flash's serial.
    if (_services.currentDevice.state().sn == _serial || linked->serial == _serial) return linked;
    return std::nullopt;
}

// ------------------------------------------------------------------ sequence

QCoro::Task<void> OtaFlashNotifier::startFlash(QString packagePath, QString packageVersion) {
    // The flag is set before the first wait, so a second call made while a run is suspended ends
    // here without touching the running state.
    if (_busy) {
        SimpleLogger::warn(QStringLiteral("[OTA] 升级进行中，忽略重复启动"));
        co_return;
    }
    _busy = true;
    QPointer<OtaFlashNotifier> self(this);
    try {
        _packageVersion = packageVersion;
        // Dropped before the checks, so a run refused here cannot leave the snapshot of an earlier
        // flash behind.
        _trackingInfo.reset();
        if (_serial.isEmpty()) {
            fail(QStringLiteral("__ota_err_sn_empty__"));
        } else if (!QFileInfo(packagePath).isFile()) {
            fail(QStringLiteral("__ota_err_file_not_found__|") + packagePath);
        } else {
            co_await runSteps(packagePath);
        }
    } catch (...) {
        // runSteps never throws; whatever slips through still frees the notifier.
    }
    // The notifier may have been destroyed while the steps ran; writing the flag then would touch
    // freed memory.
    if (self) _busy = false;
}

QCoro::Task<void> OtaFlashNotifier::runSteps(QString packagePath) {
    QPointer<OtaFlashNotifier> self(this);
    // Everything left by the previous run goes first: the watch with its flag, the target, the
    // unpacked root, and by way of a fresh state the logs and the error.
    stopUsbWatch();
    _target.reset();
    _extractRoot.reset();
    OtaFlashState fresh;
    fresh.startedAt = Clock::instance().localNow();
    replaceState(fresh);
    const QString fileName = QFileInfo(packagePath).fileName();
    addLog(QStringLiteral("__ota_log_start__|") + _serial);
    addLog(QStringLiteral("__ota_log_firmware__|") + (_packageVersion.isEmpty() ? fileName : _packageVersion));
    debugLog(QStringLiteral("__ota_log_firmware__|") + fileName);
    // Taken before the first wait, while the linked vehicle and the signed-in user are those the
    // flash began with. The events sent later use this copy.
    _trackingInfo = captureTrackingInfo(_packageVersion, *state().startedAt, packagePath);

    // The flash in its order. Before the controller step nothing has reached
    // the vehicle: a failure there keeps the folders for a look until the
    // next extraction or a reset.
    static constexpr Step kSteps[] = {
        {&OtaFlashNotifier::resolveTargetSerial, false, false},
        {&OtaFlashNotifier::extractStep, false, true},
        {&OtaFlashNotifier::updateEcu, true, true},
        {&OtaFlashNotifier::pushStep, true, true},
        {&OtaFlashNotifier::runUpdateEngine, true, false},
    };
    _packagePath = packagePath;
    _image.clear();
    std::optional<QString> failure;
    try {
        for (const Step& step : kSteps) {
            const bool done = co_await (this->*step.run)();
            if (!self) co_return;
            // The USB test is made only if the step succeeded. A failed step has already published
            // its own error, and a second one would overwrite it. With extraction done but the
            // cable pulled, the step returns true and the run still ends here.
            if (!done || (step.usbCheckAfter && checkUsbDisconnected())) {
                if (step.removesFolders) cleanupTempDir();
                trackEvent(QStringLiteral("ota_flash_failed"));
                co_return;
            }
        }
        cleanupTempDir();
        co_return;
    } catch (const std::exception& e) { failure = errortext::what(e); } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    // The exception may have surfaced after the notifier was destroyed. The text was kept in a
    // local variable, so this test comes before any member is used.
    if (!self) co_return;
    SimpleLogger::error(QStringLiteral("[OTA] 未捕获异常"), *failure, QStringLiteral("(no stack trace)"));
    failWith(QStringLiteral("__ota_log_uncaught__|") + *failure, *failure);
    trackEvent(QStringLiteral("ota_flash_failed"));
    cleanupTempDir();
}

QCoro::Task<bool> OtaFlashNotifier::extractStep() {
    QPointer<OtaFlashNotifier> self(this);
    // The watch starts only now because its ticks compare the device list with _target. Before a
    // target is chosen that comparison fails, and the flash would count as disconnected.
    startUsbWatch();
    const std::optional<QString> image = co_await extractPackage(_packagePath);
    if (!self || !image) co_return false;
    _image = *image;
    co_return true;
}

QCoro::Task<bool> OtaFlashNotifier::pushStep() { co_return co_await pushImage(_image); }

QCoro::Task<bool> OtaFlashNotifier::resolveTargetSerial() {
    QPointer<OtaFlashNotifier> self(this);
    const QList<AdbDevice> devices = co_await _services.adb.listDevices();
    if (!self) co_return false;
    co_return chooseTarget(devices);
}

// Returns true when the run must stop: either the target is no longer online, in which case the
// failure is already published, or the notifier itself is gone. Callers that get false still have
// to report their own error.
QCoro::Task<bool> OtaFlashNotifier::failIfTargetLost() {
    QPointer<OtaFlashNotifier> self(this);
    const QList<AdbDevice> devices = co_await _services.adb.listDevices();
    if (!self) co_return true;
    if (targetPresent(devices, _target)) co_return false;
    failDeviceLost();
    co_return true;
}

void OtaFlashNotifier::failDeviceLost() {
    failWith(QStringLiteral("__ota_log_device_offline__"), QStringLiteral("__ota_err_usb_disconnected__"));
}

bool OtaFlashNotifier::chooseTarget(const QList<AdbDevice>& devices) {
    using VehicleTarget::Outcome;
    QStringList serials;
    for (const AdbDevice& d : devices) serials.append(d.serial);
    debugLog(QStringLiteral("__ota_log_adb_devices__|") +
             (serials.isEmpty() ? QStringLiteral("(none)") : serials.join(QStringLiteral(", "))));
    const QString& sn = _serial;
    // A linked vehicle is flashed on its own connection, whatever else is
    // listed under its serial or beside it.
    noteLink();
    // A copy, as the member can change with the next link event. It holds the last connection even
    // when the link is down, which is what lets a vanished or replaced vehicle be told from one
    // that was never connected.
    const std::optional<DeviceInstance> linked = _lastLinked;
    const VehicleTarget::Choice choice = VehicleTarget::choose(devices, {sn, linked}, VehicleTarget::Policy::flash);
    // The target is not part of the state, so setting it does not go through replaceState and the
    // board has to be told separately.
    const auto take = [this](const DeviceInstance& target) {
        _target = target;
        otaFlashStatusBoard().sourceChanged();
        return true;
    };
    switch (choice.outcome) {
    case Outcome::instance:
        debugLog(QStringLiteral("目标设备为当前连接: ") + choice.target->toString());
        return take(*choice.target);
    case Outcome::exact:
        debugLog(QStringLiteral("目标设备 serial 精确匹配: ") + sn);
        return take(*choice.target);
    case Outcome::fuzzy:
        debugLog(QStringLiteral("__ota_log_sn_zuv_fuzzy_match__|") + sn + QLatin1Char('|') + choice.target->serial);
        return take(*choice.target);
    case Outcome::replaced:
        debugLog(QStringLiteral("当前连接 ") + linked->toString() + QStringLiteral(" 已不在，") + choice.target->toString() +
                 QStringLiteral(" 不是已连接的车辆，拒绝执行"));
        failDeviceLost();
        return false;
    // Only a single listed device can be named in the message. With two or more, this case falls
    // through to the general mismatch error at the end.
    case Outcome::notVehicle:
        if (devices.size() == 1) {
            const AdbDevice& only = devices.first();
            debugLog(QStringLiteral("SN 不匹配，且唯一 ADB 设备 (") + only.serial + QStringLiteral(" model:") +
                     only.model.value_or(QString()) + QStringLiteral(") 不是 ZUV 车辆设备，拒绝执行"));
            fail(QStringLiteral("检测到非 ZUV 设备 (") + only.serial + QStringLiteral(")，已拒绝操作以防误重启"));
            return false;
        }
        break;
    case Outcome::several:
        break;
    case Outcome::onlyVehicle:
    case Outcome::gone:
        // The order matters: a remembered connection that is missing ends the flash however many
        // devices are listed. Without one, an empty list or a single foreign device counts as a
        // lost device, while two or more devices lead to the mismatch error below.
        if (linked) {
            debugLog(QStringLiteral("当前连接 ") + linked->toString() + QStringLiteral(" 已不在设备列表中，拒绝执行"));
        } else if (devices.isEmpty()) {
            debugLog(QStringLiteral("未发现 ADB 设备，拒绝执行（不以无 -s 模式下发）"));
        } else if (devices.size() == 1) {
            // Another vehicle than the one to flash: never taken for it.
            debugLog(QStringLiteral("SN 不匹配，唯一 ADB 设备 (") + devices.first().serial +
                     QStringLiteral(") 不是目标车辆，拒绝执行"));
        } else {
            break;
        }
        failDeviceLost();
        return false;
    }
    failWith(QStringLiteral("__ota_log_sn_mismatch_multi__"), QStringLiteral("__ota_err_push_failed__|-1"));
    return false;
}

// ------------------------------------------------------------------ USB watch

void OtaFlashNotifier::startUsbWatch() {
    stopUsbWatch();
    _usbWatchTimer = new QTimer(this);
    _usbWatchTimer->setTimerType(Qt::PreciseTimer);
    connect(_usbWatchTimer, &QTimer::timeout, this,
            [this] { startGuarded(QStringLiteral("[OTA] USB watch"), usbWatchTick()); });
    _usbWatchTimer->start(otaTimings().usbWatchPeriod);
}

namespace {

// The stages the USB watch looks after: not the target choice, not the
// installer (which watches the device itself) and not an ended flash.
bool watchedStage(OTAStatus status) {
    // An ended flash is not watched, so a timer still running after a failure asks adb for
    // nothing.
    switch (status) {
    case OTAStatus::idle:
    case OTAStatus::installing:
    case OTAStatus::success:
    case OTAStatus::failed:
        return false;
    default:
        return true;
    }
}

} // namespace

QCoro::Task<void> OtaFlashNotifier::usbWatchTick() {
    if (!watchedStage(state().status)) co_return;
    // A slow device list must not pile up ticks.
    if (_usbWatchTickRunning) co_return;
    // Set before the wait and cleared right after it, ahead of the timer test. If the clearing
    // came later, a tick outlived by its timer would leave the flag set and block the ticks of the
    // next watch.
    _usbWatchTickRunning = true;
    QPointer<OtaFlashNotifier> self(this);
    // Remembers which timer this tick belongs to. A restart makes a new timer, so an answer meant
    // for the old flash cannot mark the new one as disconnected.
    const QPointer<QTimer> timer(_usbWatchTimer);
    const QList<AdbDevice> devices = co_await _services.adb.listDevices();
    if (!self) co_return;
    _usbWatchTickRunning = false;
    // The watch was stopped (or restarted for another flash) meanwhile.
    if (!timer || timer != _usbWatchTimer) co_return;
    // The flash may have moved on (or ended) while the list was asked for.
    if (!watchedStage(state().status) || targetPresent(devices, _target) || _usbDisconnected) co_return;
    // Nothing is cancelled here. The running step goes on to its end, and runSteps reads the flag
    // through checkUsbDisconnected before it starts the next one.
    _usbDisconnected = true;
    SimpleLogger::warn(QStringLiteral("[OTA] 升级中途检测到 USB 断线（阶段=") + otaStatusText(state().status) +
                       QStringLiteral("），将中止升级"));
}

bool OtaFlashNotifier::checkUsbDisconnected() {
    if (!_usbDisconnected) return false;
    failDeviceLost();
    return true;
}

// ------------------------------------------------------------------ extraction

QString OtaFlashNotifier::makeTempDir(const QString& base, const QString& prefix) {
    // A fresh name nobody can guess; made by mkdir, so an entry of that name
    // already there is never reused.
    QTemporaryDir made(QDir(base).filePath(prefix + QStringLiteral("XXXXXXXXXXXX")));
    // In extractPackage this throw lands in the outer handler and becomes an extraction error with
    // the text given here, not the message for a corrupted archive.
    if (!made.isValid()) throw std::runtime_error(("cannot create a folder in " + base + ": " + made.errorString()).toStdString());
    // The folder has to outlive this object. From here on the caller must store the path in a
    // member that cleanupTempDir looks at, or nothing in the run removes it.
    made.setAutoRemove(false);
    return made.path();
}

// Returns the path of the image to push, or nothing once a failure has been published. The path is
// taken by value because a reference could dangle after the first wait.
QCoro::Task<std::optional<QString>> OtaFlashNotifier::extractPackage(QString packagePath) {
    // A package that is not an archive is itself the image. No folder is made, and _extractRoot
    // stays empty.
    if (!packagePath.toLower().endsWith(QLatin1String(".zip"))) {
        debugLog(QStringLiteral("__ota_log_skip_extract__"));
        co_return packagePath;
    }
    QPointer<OtaFlashNotifier> self(this);
    update({.status = OTAStatus::extracting, .progress = 0.0, .message = QStringLiteral("__ota_extracting__")});
    debugLog(QStringLiteral("__ota_log_extracting_zip__|") + QFileInfo(packagePath).fileName());
    std::optional<QString> problem;
    try {
        const QString temp = Paths::instance().tempDir();
        // Folders kept by an earlier failed run carry the same prefixes and go here too, before
        // new ones are made.
        removeStaleFolders(temp);

        const QString outer = makeTempDir(temp, QStringLiteral("zuv_ota_zip_"));
        _tempDir = outer;
        // Stays on the outer folder for the whole run, even when _tempDir moves to the inner one
        // further down.
        _extractRoot = outer;
        QElapsedTimer timer;
        timer.start();
        bool extracted = true;
        // The inner handler separates a failing worker, reported as a corrupted archive, from
        // other errors such as a folder that cannot be made, which the outer handler reports with
        // their text.
        try {
            // Named first: g++ 12 destroys a temporary inside a co_await expression twice.
            const OtaExtractRequest request{packagePath, outer};
            co_await otaextract::runWorker(request);
        } catch (const std::exception& e) {
            SimpleLogger::error(QStringLiteral("[OTA] 解压失败 (") + packagePath + QLatin1Char(')'),
                                errortext::what(e));
            extracted = false;
        }
        if (!self) co_return std::nullopt;
        if (!extracted) {
            failWith(QStringLiteral("__ota_log_zip_corrupted__"), QStringLiteral("__ota_err_zip_corrupted__"));
            co_return std::nullopt;
        }
        addLog(QStringLiteral("__ota_log_extract_done__|") + QString::number(timer.elapsed()), OtaLogLevel::success);

        QString imageFolder = outer;
        if (const std::optional<QString> nested = findNestedArchive(outer)) {
            debugLog(QStringLiteral("__ota_log_nested_zip__|") + QFileInfo(*nested).fileName());
            update({.message = QStringLiteral("__ota_extracting_nested__")});
            const QString inner = makeTempDir(temp, QStringLiteral("zuv_ota_nested_"));
            // Known before the worker runs, so a failure still removes it with the rest.
            _otherTempDir = inner;
            // Started again so that the entry for the nested archive gives its own time and not
            // the sum of both.
            timer.restart();
            bool nestedOk = true;
            try {
                const OtaExtractRequest request{*nested, inner};
                co_await otaextract::runWorker(request);
            } catch (const std::exception& e) {
                SimpleLogger::error(QStringLiteral("[OTA] 解压失败 (") + *nested + QLatin1Char(')'),
                                    errortext::what(e));
                // Not the end of the flash: imageFolder still points at the outer folder, and an
                // image lying beside the nested archive can be used. If there is none, pickImage
                // reports that.
                nestedOk = false;
            }
            if (!self) co_return std::nullopt;
            if (nestedOk) {
                addLog(QStringLiteral("__ota_log_nested_done__|") + QString::number(timer.elapsed()), OtaLogLevel::success);
                // The members swap roles so that _tempDir names the folder the image comes from.
                // Both stay known to cleanupTempDir. Only the inner folder is searched from now
                // on; images in the outer one no longer count.
                _tempDir = inner;
                _otherTempDir = outer;
                imageFolder = inner;
            }
        }

        co_return pickImage(imageFolder);
    } catch (const std::exception& e) { problem = errortext::what(e); } catch (...) {
        problem = QStringLiteral("unknown exception");
    }
    if (!self) co_return std::nullopt;
    failWith(QStringLiteral("__ota_log_extract_error__|") + *problem,
             QStringLiteral("__ota_err_extract__|") + *problem);
    co_return std::nullopt;
}

std::optional<QString> OtaFlashNotifier::pickImage(const QString& imageFolder) {
    QList<QFileInfo> images;
    for (const QString& path : filesBelow(imageFolder))
        if (path.toLower().endsWith(QLatin1String(".img"))) images.append(QFileInfo(path));
    // Sorted by falling size. The sort is stable, so images of equal size keep their listing order
    // and the choice is the same on every run; of two files named update.img the larger wins.
    std::stable_sort(images.begin(), images.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.size() > b.size(); });
    if (images.isEmpty()) {
        failWith(QStringLiteral("__ota_err_no_img_in_zip__"), QStringLiteral("__ota_err_no_img_in_zip__"));
        return std::nullopt;
    }
    for (const QFileInfo& f : std::as_const(images))
        debugLog(QStringLiteral("__ota_log_img_found__|") + f.fileName() + QLatin1Char('|') + megabytes(f.size(), 2));
    QFileInfo chosen = images.first();
    for (const QFileInfo& f : std::as_const(images)) {
        if (f.fileName().toLower() == QLatin1String("update.img")) {
            chosen = f;
            break;
        }
    }
    addLog(QStringLiteral("__ota_log_using_img__|") + chosen.fileName() + QLatin1Char('|') + megabytes(chosen.size(), 1),
           OtaLogLevel::success);
    return chosen.filePath();
}

// ------------------------------------------------------------------ push

QCoro::Task<ProcessResult> OtaFlashNotifier::runAdb(QStringList arguments, process::RunOptions options) {
    QPointer<OtaFlashNotifier> self(this);
    const QString adb = co_await _services.adb.adbPath();
    if (!self) {
        // The caller gets a result marked as stopped instead of an exception, but must still test
        // its own pointer before using it.
        ProcessResult none;
        none.stopped = true;
        co_return none;
    }
    // Never outliving the notifier.
    options.owner = this;
    co_return co_await process::run(adb, arguments, std::move(options));
}

// Shared between the ticker, the output callback and the coroutine, and held by a shared pointer
// so that it lasts as long as the last of them.
struct OtaFlashNotifier::PushProgress {
    double parsed = 0.0;
    int logged = -1;
    qint64 estimateMs = 0;
    QElapsedTimer clock;
    // One decoder for each stream. A piece of output may end in the middle of a character; the
    // decoder keeps the rest for the next piece, and mixing the streams would join halves that do
    // not belong together.
    QStringDecoder outDecoder{QStringDecoder::Utf8};
    QStringDecoder errDecoder{QStringDecoder::Utf8};
};

void OtaFlashNotifier::takePushPiece(PushProgress& progress, const QString& piece) {
    const std::optional<int> percent = otaoutputs::pushPercent(piece);
    if (!percent) return;
    const int p = *percent;
    progress.parsed = p / 100.0;
    // Rounds down to steps of 20 and logs a step once. If 45 is the first percentage seen, 40 is
    // logged, and then nothing until 60. Pieces that skip a step simply leave its entry out.
    if (p >= progress.logged + 20) {
        progress.logged = p / 20 * 20;
        addLog(QStringLiteral("__ota_log_push_progress__|") + QString::number(progress.logged));
    }
}

// Shows the larger of the time estimate and adb's own figure. For 1000 MB at 25 MB per second the
// estimate is 40000 ms: after 10 s time gives 0.25, and if adb says 31 % the screen gets 0.31.
// Time alone stops at 0.95, so only adb's output can bring it to the end.
void OtaFlashNotifier::publishPushProgress(const PushProgress& progress) {
    const double byTime = progress.estimateMs > 0
                              ? std::clamp(double(progress.clock.elapsed()) / double(progress.estimateMs), 0.0, 0.95)
                              : 0.95;
    const double shown = std::max(byTime, progress.parsed);
    // Steps of half a percent or less are dropped, since each update builds a new state and tells
    // the board.
    if (std::abs(shown - state().progress) > 0.005) update({.progress = shown, .message = QStringLiteral("__ota_pushing__")});
}

QCoro::Task<bool> OtaFlashNotifier::pushImage(QString imagePath) {
    QPointer<OtaFlashNotifier> self(this);
    update({.status = OTAStatus::pushing, .progress = 0.0, .message = QStringLiteral("__ota_pushing__")});
    const qint64 size = QFileInfo(imagePath).size();
    debugLog(QStringLiteral("__ota_log_push_start__|") + kVehicleImage + QLatin1Char('|') + megabytes(size, 1));
    const QString generic = QStringLiteral("(通用模式，无 -s)");
    debugLog(QStringLiteral("目标设备 serial: ") + (_target ? _target->toString() : generic));
    const QStringList arguments = pushArguments(targetArguments(), imagePath);
    const QString adb = co_await _services.adb.adbPath();
    if (!self) co_return false;
    debugLog(QStringLiteral("__ota_log_adb_cmd__|") + QFileInfo(adb).fileName() + QLatin1Char(' ') +
             arguments.join(QLatin1Char(' ')));

    // 25 MB per second; below about 13 KB the estimate rounds to nothing and
    // the time fraction is simply its cap.
    const qint64 estimateMs = std::llround(double(size) / kMegabyte / otaTimings().pushMegabytesPerSecond * 1000.0);

    auto progress = std::make_shared<PushProgress>();
    progress->estimateMs = estimateMs;
    progress->clock.start();

    // A tick shows the time estimate between adb's own percentages.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Connected with this as context, so the connection ends with the notifier and a late tick
    // cannot call into a destroyed object.
    connect(&ticker, &QTimer::timeout, this, [this, progress] { publishPushProgress(*progress); });
    ticker.start(otaTimings().pushProgressPeriod);
    process::RunOptions options;
    options.onOutput = [this, progress](process::Stream stream, const QByteArray& bytes) {
        QStringDecoder& decoder = stream == process::Stream::out ? progress->outDecoder : progress->errDecoder;
        takePushPiece(*progress, decoder.decode(bytes));
    };
    const ProcessResult pushed = co_await runAdb(arguments, std::move(options));
    if (!self) co_return false;
    ticker.stop();
    // What was written just before the end has been read, and nothing more
    // is parsed; adb's last percentage (its 100 %) is shown, not only
    // logged, though no tick came after it.
    publishPushProgress(*progress);
    const int exitCode = pushed.endCode();

    if (exitCode != 0) {
        // A pulled cable cuts the copy with adb's own error: say so.
        const bool lost = co_await failIfTargetLost();
        if (!self || lost) co_return false;
        failWith(QStringLiteral("__ota_log_push_failed__|") + QString::number(exitCode),
                 QStringLiteral("__ota_err_push_failed__|") + QString::number(exitCode));
        co_return false;
    }
    addLog(QStringLiteral("__ota_log_push_done__|") + seconds(progress->clock.elapsed(), 1), OtaLogLevel::success);

    update({.message = QStringLiteral("__ota_verifying__")});
    debugLog(QStringLiteral("__ota_log_sync_verifying__"));
    // An exception during the check leaves a warning and the flash goes on, as the push itself has
    // already ended with exit code 0. Only a missing image or a lost vehicle ends the run here.
    std::optional<QString> verifyProblem;
    try {
        const QStringList syncArguments = targetArguments() << QStringLiteral("shell") << QStringLiteral("sync");
        // The result is not looked at; the listing that follows decides whether the image is
        // there.
        co_await runAdb(syncArguments);
        if (!self) co_return false;
        // The command and its path go to adb as one argument, which the vehicle's shell then
        // splits.
        const QStringList lsArguments = targetArguments() << QStringLiteral("shell") << QStringLiteral("ls -l ") + kVehicleImage;
        const ProcessResult listed = co_await runAdb(lsArguments);
        if (!self) co_return false;
        const QString out = QString::fromUtf8(listed.standardOutput).trimmed();
        if (otaoutputs::imageMissing(out, QString::fromUtf8(listed.standardError))) {
            failWith(QStringLiteral("__ota_log_verify_failed__"), QStringLiteral("__ota_err_file_not_on_device__"));
            co_return false;
        }
        // adb's own error (the vehicle went): nothing was listed, so nothing is verified.
        if (listed.endCode() != 0) {
            const bool lost = co_await failIfTargetLost();
            if (!self) co_return false;
            if (lost) co_return false;
        }
        addLog(QStringLiteral("__ota_log_verify_ok__|") + out, OtaLogLevel::success);
    } catch (const std::exception& e) { verifyProblem = errortext::what(e); }
    if (!self) co_return false;
    if (verifyProblem) addLog(QStringLiteral("__ota_log_verify_warn__|") + *verifyProblem, OtaLogLevel::warning);
    co_return true;
}

// ------------------------------------------------------------------ installer

QCoro::Task<bool> OtaFlashNotifier::runUpdateEngine() {
    QPointer<OtaFlashNotifier> self(this);
    // This status also silences the USB watch, so a device that drops off during the installation
    // is judged by the result below and not by the flag.
    update({.status = OTAStatus::installing, .progress = 1.0, .message = QStringLiteral("__ota_installing__")});
    debugLog(QStringLiteral("__ota_log_run_update_engine__"));
    SimpleLogger::info(QStringLiteral("[OTA] [adb cmd] adb ") + targetArguments().join(QLatin1Char(' ')) +
                       QStringLiteral(" shell ") + kUpdateEngineCommand);
    QElapsedTimer clock;
    clock.start();
    const std::chrono::milliseconds limit = otaTimings().updateEngineTimeout;
    // The failure lines are looked for in the whole stream: the cap on the
    // kept output bounds the memory, not the verdict.
    const QStringList markers = otaoutputs::engineFailureMarkers();
    const AdbShellResult result =
        co_await _services.adb.shellEnhancedOn(kUpdateEngineCommand, ShellCheck::device, _target, limit, markers);
    if (!self) co_return false;
    debugLog(QStringLiteral("__ota_log_engine_result__|") + seconds(clock.elapsed(), 1) + QLatin1Char('|') +
             boolText(result.deviceLost) + QLatin1Char('|') + boolText(result.child.timedOut));

    // The checks below run in order and the first that applies gives the error. Failure lines come
    // first: if the installer reported a failure and then also ran into the time limit, the user
    // sees its output and not the timeout.
    if (!result.markers.isEmpty()) {
        failWith(QStringLiteral("__ota_log_engine_failed__"),
                 QStringLiteral("__ota_err_engine_failed__|") + otaoutputs::engineOutputShown(result.output));
        co_return false;
    }
    // Only a run that ended by itself can have installed anything.
    if (result.child.timedOut) {
        failWith(QStringLiteral("__ota_log_upgrade_timeout__"), QStringLiteral("__ota_err_upgrade_timeout__"));
        co_return false;
    }
    if (result.deviceLost) {
        failDeviceLost();
        co_return false;
    }
    // A pulled cable ends the child at once with adb's own error exit, before
    // the watch loop sees the device go: look once more.
    if (result.exitCode() && *result.exitCode() != 0) {
        const bool lost = co_await failIfTargetLost();
        if (!self) co_return false;
        if (lost) co_return false;
    }
    // Without its end the output proves nothing: the verdict may have been in what was dropped.
    if (result.child.outputCut) {
        SimpleLogger::warn(QStringLiteral("[OTA] updateEngine 输出超过保留上限，结果无法确认，按失败处理"));
        failWith(QStringLiteral("__ota_log_engine_failed__"),
                 QStringLiteral("__ota_err_engine_failed__|") + otaoutputs::engineOutputShown(result.output));
        co_return false;
    }
    // The shell could not find or run the installer.
    if (result.exitCode() == 126 || result.exitCode() == 127) {
        failWith(QStringLiteral("__ota_log_engine_failed__"),
                 QStringLiteral("__ota_err_engine_failed__|") + otaoutputs::engineOutputShown(result.output));
        co_return false;
    }
    addLog(QStringLiteral("__ota_log_upgrade_done_reboot__"), OtaLogLevel::success);
    onFlashSuccess();
    co_return true;
}

// ------------------------------------------------------------------ events

OtaTrackingInfo OtaFlashNotifier::captureTrackingInfo(const QString& packageVersion, const QDateTime& startedAt,
                                                      const QString& packagePath) {
    const DeviceIdentity identity = _services.currentDevice.state();
    if (packageVersion.isEmpty()) SimpleLogger::warn(QStringLiteral("[OTA] 新增埋点版本号为空: sn=") + _serial);
    QString model = identity.model;
    if (model.isEmpty()) {
        // Used only when the vehicle gave no model. It needs capitals or digits in at least two
        // parts joined by hyphens, followed by an underscore: AB-100-C_1.2.zip gives AB-100-C,
        // while AB100_1.2.zip and ab-100_1.2.zip give nothing.
        static const QRegularExpression fromName(QStringLiteral("^([A-Z0-9]+(?:-[A-Z0-9]+)+)_"));
        const QString fileName = QFileInfo(packagePath).fileName();
        if (const QRegularExpressionMatch m = fromName.match(fileName); m.hasMatch()) {
            model = m.captured(1);
            SimpleLogger::info(QStringLiteral("[OTA] device_model 从包文件名兜底解析: ") + model +
                               QStringLiteral(" (file=") + fileName + QLatin1Char(')'));
        }
    }
    if (model.isEmpty()) SimpleLogger::warn(QStringLiteral("[OTA] device_model 为空，未能从任何来源获取: sn=") + _serial);
    if (identity.version.isEmpty())
        SimpleLogger::warn(
            QStringLiteral("[OTA] old_firmware_version 为空，设备处于 shellOnly 且 /etc/os-release 未返回 SYSTEM_VERSION: sn=") +
            _serial);
    OtaTrackingInfo info;
    info.deviceModel = model;
    info.oldFirmwareVersion = identity.version;
    info.newFirmwareVersion = packageVersion;
    const std::optional<AuthUser>& user = _services.auth.user();
    // Without a signed-in user the field stays empty and the flash goes on; missing data for the
    // events does not stop it.
    info.operatorEmail = user ? user->email : QString();
    info.startTimeMs = startedAt.toMSecsSinceEpoch();
    info.trevimBlock = _services.events.defaultTrevimBlock();
    return info;
}

// Sends an event from the snapshot of the run. Without a snapshot, or without a region that can be
// tracked, it only writes to the log, so the outcome of the flash does not depend on it.
void OtaFlashNotifier::trackEvent(const QString& eventName) {
    if (!_trackingInfo) {
        SimpleLogger::warn(QStringLiteral("[OTA] 跳过新增埋点：缺少升级快照 event=") + eventName);
        return;
    }
    const std::optional<Json>& block = _trackingInfo->trevimBlock;
    if (_services.events.hasTrackableRegion(block)) {
        // The vehicle as it was at the start, never the one linked now.
        _services.events.track(eventName, _trackingInfo->properties(), block, false);
        return;
    }
    // The label takes a pointer so that an absent block can be passed as null and still be named
    // in the log.
    const QString region = eventrecord::regionLabel(block ? &*block : nullptr);
    SimpleLogger::error(QStringLiteral("[OTA] 跳过埋点：升级开始时的车辆区域缺失或不支持 event=") + eventName +
                        QStringLiteral(" region=") + region);
}

// ------------------------------------------------------------------ provider

OtaFlashNotifier& otaFlashProvider(const QString& serial) {
    // The serial is part of the key, so each vehicle has its own notifier within the scope, and a
    // page opened again finds the run still in progress.
    return ProviderScope::current().obtain<OtaFlashNotifier>(QStringLiteral("otaFlash/") + serial, [&serial] {
        return std::make_unique<OtaFlashNotifier>(serial, OtaFlashNotifier::defaultServices());
    });
}

OtaFlashNotifier* findOtaFlashNotifier(const QString& serial) {
    // The key must be built exactly as in otaFlashProvider. No factory is given, so looking for a
    // notifier here does not make one.
    return ProviderScope::current().find<OtaFlashNotifier>(QStringLiteral("otaFlash/") + serial);
}
