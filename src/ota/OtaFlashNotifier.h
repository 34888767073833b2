#pragma once

#include "core/StateNotifier.h"
#include "ota/OtaFlashState.h"
#include "ota/OtaFlashStatusBoard.h"
#include "ota/OtaTrackingInfo.h"
#include "vehicle/AdbClient.h"
#include "vehicle/DeviceIdentity.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class AuthService;
class ConnectionNotifier;
class EventTracker;
class ZuvApi;

// One firmware flash of one vehicle at a time, over adb alone (so a vehicle
// without the dealer service too). One per vehicle serial through
// otaFlashProvider(); the firmware page starts it and follows its state.
class OtaFlashNotifier : public StateNotifier<OtaFlashState>, public OtaFlashStatusSource {
    Q_OBJECT
public:
    struct Services {
        AdbClient& adb;
        ConnectionNotifier& connection;
        ValueNotifier<DeviceIdentity>& currentDevice;
        ValueNotifier<std::optional<QString>>& selectedDeviceSerial;
        EventTracker& events;
        AuthService& auth;
        ZuvApi& api;
    };
    // The providers of the current scope.
    static Services defaultServices();

    OtaFlashNotifier(QString serial, Services services, QObject* parent = nullptr);
    ~OtaFlashNotifier() override; // dispose: stops the USB watch, detaches from the status board

    // --- the flash sequence -------------------------------------------------
    // Runs one flash to its end; never fails towards its caller. A call while
    // another runs (from its entry on, target choice included) is refused
    // with a WARN line and changes nothing.
    QCoro::Task<void> startFlash(QString packagePath, QString packageVersion);
    // From the entry of startFlash to its end.
    bool isBusy() const { return _busy; }

    // Back to the initial state; after a success also clears the selected
    // device serial and disconnects the link.
    void reset();

    // --- fields -------------------------------------------------------------
    const QString& serial() const { return _serial; }
    const QString& packageVersion() const { return _packageVersion; }
    std::optional<QString> targetSerial() const {
        return _target ? std::optional<QString>(_target->serial) : std::nullopt;
    }
    // The connection every vehicle command of the flash names.
    const std::optional<DeviceInstance>& target() const { return _target; }
    // The last connection this vehicle was linked through (see _lastLinked).
    const std::optional<DeviceInstance>& lastLinked() const { return _lastLinked; }
    const std::optional<OtaTrackingInfo>& trackingInfo() const { return _trackingInfo; }
    bool usbDisconnected() const { return _usbDisconnected; }
    bool usbWatchRunning() const { return _usbWatchTimer != nullptr; }
    const std::optional<QString>& tempDir() const { return _tempDir; }
    const std::optional<QString>& extractRoot() const { return _extractRoot; }

    // Page and panel tests put a notifier into a given state without a flash.
    void setStateForTest(OtaFlashState next) { replaceState(std::move(next)); }
    // Tests of the controller step, the report and the reboot set the fields
    // a flash would have set, without running one.
    struct FieldsForTest {
        std::optional<QString> targetSerial = std::nullopt; // named by its serial alone
        std::optional<DeviceInstance> target = std::nullopt;
        std::optional<DeviceInstance> lastLinked = std::nullopt;
        std::optional<QString> extractRoot = std::nullopt;
        QString packageVersion = {};
        std::optional<OtaTrackingInfo> trackingInfo = std::nullopt;
    };
    void setFieldsForTest(FieldsForTest fields) {
        _target = fields.target;
        _lastLinked = fields.lastLinked;
        if (!_target && fields.targetSerial) _target = DeviceInstance{*fields.targetSerial, std::nullopt};
        _extractRoot = std::move(fields.extractRoot);
        _packageVersion = std::move(fields.packageVersion);
        _trackingInfo = std::move(fields.trackingInfo);
    }
    void setUsbDisconnectedForTest(bool disconnected) { _usbDisconnected = disconnected; }

    // OtaFlashStatusSource
    QString flashSerial() const override { return _serial; }
    std::optional<QString> flashTargetSerial() const override { return targetSerial(); }
    OTAStatus flashStatus() const override { return state().status; }

private:
    // Single steps reached by the tests and the benchmark.
    friend struct OtaFlashSteps;

    void update(const OtaFlashState::Changes& changes);
    void replaceState(OtaFlashState next);
    void fail(const QString& error);
    // The error line on the screen log and the failed state with its error code.
    void failWith(const QString& logCode, const QString& errorCode);
    // Runs the steps in their order; never throws.
    QCoro::Task<void> runSteps(QString packagePath);
    // One row of the sequence: false stops the flash (state already failed).
    struct Step {
        QCoro::Task<bool> (OtaFlashNotifier::*run)();
        // Its failure removes the flash's folders; an earlier one keeps them for a look.
        bool removesFolders;
        // Once it succeeded, a vehicle the USB watch saw go still fails the flash.
        bool usbCheckAfter;
    };
    // extractPackage (the USB watch starts with it) and pushImage as steps,
    // from and into _packagePath and _image.
    QCoro::Task<bool> extractStep();
    QCoro::Task<bool> pushStep();

    // --- small operations -------------------------------------------------
    OtaTrackingInfo captureTrackingInfo(const QString& packageVersion, const QDateTime& startedAt,
                                        const QString& packagePath);
    void trackEvent(const QString& eventName);
    // "[OTA] " + code to the application log, and a line on the screen log.
    void addLog(const QString& code, OtaLogLevel level = OtaLogLevel::info);
    // "[OTA] " + text to the application log only.
    void debugLog(const QString& text);
    void cleanupTempDir();

    // --- the steps ----------------------------------------------------------
    // The connection the flash talks to: the linked one when the link is this
    // vehicle's, else the one listed under its serial. Never "the only device
    // there is", never none. false: the flash stops (state already failed).
    QCoro::Task<bool> resolveTargetSerial();
    void startUsbWatch();
    // Logs and fails the flash when the watch saw the target vanish.
    bool checkUsbDisconnected();
    void stopUsbWatch();
    // The image to push, or none after a failure (state already failed).
    QCoro::Task<std::optional<QString>> extractPackage(QString packagePath);
    QCoro::Task<bool> pushImage(QString imagePath);
    // true: the run counts as success and onFlashSuccess has run.
    QCoro::Task<bool> runUpdateEngine();

    // --- the controller image -----------------------------------------------
    // true without a controller image or once its update is done.
    QCoro::Task<bool> updateEcu();
    // The controller image directly in folder, or none.
    static std::optional<QString> findEcuImage(const QString& folder);
    QCoro::Task<bool> pushEcuImage(QString localPath, QString vehiclePath);
    QCoro::Task<bool> startEcuOta(QString vehiclePath);
    QCoro::Task<bool> pollEcuStatus();

    // --- success and report -------------------------------------------------
    void onFlashSuccess();
    // Started by onFlashSuccess, not awaited; never changes the state.
    QCoro::Task<void> reportSuccess();

    // --- helpers of the steps ----------------------------------------------
    QCoro::Task<void> usbWatchTick();
    // The image in the extracted folder, logged; none: the flash stops.
    std::optional<QString> pickImage(const QString& folder);
    // The target choice on the listed devices; false: the flash stops.
    bool chooseTarget(const QList<AdbDevice>& devices);
    // The link's connection when the link is up and is this vehicle's.
    std::optional<DeviceInstance> linkedInstance() const;
    // Notes the link's connection while it is this vehicle's.
    void noteLink();
    // After a vehicle command ended with an error exit: true, with the flash
    // failed as a lost device, when the target is no longer listed online.
    QCoro::Task<bool> failIfTargetLost();
    void failDeviceLost();
    // A controller command whose target is gone (unlisted before it ran, or
    // no longer listed after an error exit): true, with the flash failed.
    QCoro::Task<bool> lostDuring(AdbShellResult run);
    // The target's device option ("-t <id>").
    QStringList targetArguments() const;
    // Runs adb with arguments to its end, by default without a time limit;
    // killed when the notifier goes (then stopped, and nothing more is read).
    // Throws ProcessError when adb cannot be started.
    QCoro::Task<ProcessResult> runAdb(QStringList arguments, process::RunOptions options = {});
    // The push's progress: parsed percentages from either stream and the time estimate.
    struct PushProgress;
    void takePushPiece(PushProgress& progress, const QString& piece);
    // The larger of the time estimate and the parsed fraction, when it moved.
    void publishPushProgress(const PushProgress& progress);
    // A fresh folder "<base>/<prefix><random>"; throws when it cannot be made.
    static QString makeTempDir(const QString& base, const QString& prefix);

    QString _serial;
    Services _services;
    QString _packageVersion;
    std::optional<DeviceInstance> _target;
    // The last connection this vehicle was linked through: once linked, a
    // flash aims at it even after the link ended (a twin under its serial is
    // not it); none for a vehicle never linked while this notifier lived.
    std::optional<DeviceInstance> _lastLinked;
    Subscription _linkSub;
    std::optional<OtaTrackingInfo> _trackingInfo;
    QTimer* _usbWatchTimer = nullptr;
    bool _usbDisconnected = false;
    bool _usbWatchTickRunning = false;
    std::optional<QString> _tempDir;
    std::optional<QString> _extractRoot;
    // The other folder of a nested extraction (the one tempDir does not
    // name): it goes with tempDir, as it may hold gigabytes.
    std::optional<QString> _otherTempDir;
    bool _busy = false;
    // The package of the run under way, and the image its extraction gave.
    QString _packagePath;
    QString _image;
};

// One notifier per vehicle serial (the dealer-service SN when there is one),
// created at first use and kept for the run.
OtaFlashNotifier& otaFlashProvider(const QString& serial);
// The notifier of serial when one was made, without making one.
OtaFlashNotifier* findOtaFlashNotifier(const QString& serial);
