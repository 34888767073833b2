#pragma once

#include "cloud/AuthState.h"
#include "core/StateNotifier.h"
#include "vehicle/AdbDevice.h"
#include "vehicle/DeviceIdentity.h"
#include "vehicle/DeviceTcpState.h"
#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class AuthDialogs;
enum class NotFoundAction;

// Decides when the tool authenticates to a vehicle and with which code: it
// watches the scanner's list, the link state, the manual connect counter and
// the dealer link, finds the code in the cloud without asking where it can
// (the full SN after an unplugging or a firmware reboot, the remembered last 4
// characters otherwise), asks the technician through AuthDialogs where it
// cannot, and starts the connection. It lives as long as the frame that owns
// it, that is one login; only the remembered characters outlive it, in the
// preference "device_last_sn_suffix4".
//
// The flow is in one phase at a time; the frame's flag "an authentication
// runs, or its link is under way or up" is "not idle".
//
// | from          | event                                                  | to                     |
// |---------------|--------------------------------------------------------|------------------------|
// | idle          | a trigger starts a flow for a vehicle                  | asking                 |
// | idle          | the firmware reboot's hand-back                        | handingOver            |
// | asking        | a code for the vehicle, which is still listed          | linking                |
// | asking        | its vehicle left                                       | asking (the next one) or idle |
// | asking        | stopped without a code (cancel, hold, no code)         | idle                   |
// | handingOver   | the fresh device list read                             | asking or idle         |
// | linking       | the link refused (unauthorized)                        | failureNotice          |
// | linking       | its vehicle left before the code was taken             | handingOver            |
// | linking       | the link ended (disconnected, failed)                  | idle                   |
// | failureNotice | its notice answered: a new flow, or none               | asking or idle         |
//
// Every way into idle first takes up a vanished vehicle that has come back
// (asking, for that vehicle).
class VehicleAuthFlow : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, asking, handingOver, linking, failureNotice };

    // The frame's side: the flag that holds its update check back.
    struct Frame {
        std::function<void(bool)> setDialogShown;
    };
    static const QString suffixPreferenceKey;

    VehicleAuthFlow(AuthDialogs& dialogs, Frame frame, QObject* parent = nullptr);
    ~VehicleAuthFlow() override;

    // Registers the listeners on the manual trigger, the scan list and the
    // link state, in this order, and on the login state, whose logout ends
    // the vehicle link.
    void listen();
    // The first frame's check: authenticates to a vehicle listed already.
    void checkAndConnect();

    Phase phase() const { return _phase; }
    bool dialogShown() const { return _phase != Phase::idle; }
    const std::optional<QString>& lastSnSuffix() const { return _remembered.snSuffix; }
    const std::optional<QString>& lastFullSn() const { return _remembered.fullSn; }
    const std::optional<QString>& lastSerial() const { return _remembered.serial; }

private:
    struct FoundCode {
        QString code;
        QString suffix;            // the characters it was found with
        std::optional<QString> sn; // the record whose code it is, when one was read
    };
    // A code the cloud gave without asking, with the record it belongs to.
    struct RecordCode {
        QString sn;
        QString code;
    };
    // A vehicle that left while it was asked about, authenticated or linked,
    // kept until its return has been handled.
    struct Vanished {
        DeviceInstance instance;           // the connection that left
        int scansLeft = 0;                 // scans before the vehicles beside it are asked about
        QSet<QString> beside;              // listed beside it when it left
        bool back = false;                 // listed again, not yet taken up
    };
    // What the flow has learnt; only the suffix outlives the frame.
    struct Remembered {
        std::optional<QString> snSuffix; // mirrored in the preference
        std::optional<QString> fullSn;   // the vehicle whose link was last lost
        std::optional<QString> serial;   // its adb serial
        std::optional<Vanished> vanished;
    };
    // Why no flow may start or prompt open now, the first that applies.
    enum class Hold { none, restartGate, flashSuccess, loggedOut };

    // The one writer of the phase and the frame's flag.
    void _setPhase(Phase next, std::optional<AdbDevice> about = std::nullopt);
    Hold _hold() const;

    void _loadLastSnSuffix();
    void _saveSnSuffix(const QString& suffix);
    void _forgetSnSuffix();
    void _forgetAll();
    void _onScanListChanged(const QList<AdbDevice>& previous, const QList<AdbDevice>& next);
    void _onManualConnectTrigger();
    void _onConnectionStateChanged(DeviceTcpState previous, DeviceTcpState next);
    QCoro::Task<void> _handleAuthFailure(quint64 turn);
    // askOnly: the device is not the vehicle whose values are remembered (a
    // hand-over chose it, or it stood beside a vanished vehicle): the
    // remembered values are neither tried nor cleared.
    QCoro::Task<void> _showAuthDialog(AdbDevice device, bool askOnly, quint64 turn);
    void _listenAfterAutoAuth(QString suffix);
    DeviceIdentity _storeDeviceIdentity(const DeviceIdentity& identity);

    QCoro::Task<std::optional<QString>> _exactTokenBySn(QString sn);
    QCoro::Task<std::optional<RecordCode>> _quickTokenBySuffix(QString suffix);
    QCoro::Task<std::optional<FoundCode>> _resolveAdbToken(QString suffix);
    QCoro::Task<std::optional<FoundCode>> _afterNotFound(NotFoundAction action);
    QCoro::Task<std::optional<QString>> _showSnSuffixInputDialog();
    QCoro::Task<bool> _confirmBleTakeover();

    void _listenAfterTypedAuth(QString suffix);
    void _onLoginChanged(AuthStatus previous, AuthStatus next);

    // A code that was not typed for this device goes only to the vehicle
    // listed as its record's "ZUV-" + last 3 or as the SN itself (or to a
    // device that reads "?").
    bool _codeFits(const AdbDevice& device, const QString& sn) const;
    bool _stillTurn(quint64 turn) const { return _turn == turn; }
    void _startFlow(const AdbDevice& device, bool askOnly = false);
    // Passes the flag on: to a vanished vehicle that is back, else to next
    // when no hold applies, else idle.
    void _passOn(std::optional<AdbDevice> next, bool askOnly);
    void _release() { _passOn(std::nullopt, false); }
    QCoro::Task<bool> _connect(AdbDevice device, QString code, std::optional<QString> sn);
    bool _stillReady(const QString& serial) const;
    void _abandonFlow(const QString& serial, const QList<AdbDevice>& listed);
    void _startForFirstReady();
    void _handOver();
    void _handOverAmong(const QList<AdbDevice>& listed, const QString& leaver);
    QCoro::Task<void> _handOverAfterLeaving(QString serial, quint64 turn);
    // The vehicle of the flow, the link or the refused link left; graceScans:
    // scans before the vehicles beside it are asked about.
    void _rememberVanished(const QString& serial, const QList<AdbDevice>& listed, int graceScans);
    std::optional<AdbDevice> _returnToTakeUp();
    // Listed when the vanished vehicle left, so not that vehicle.
    bool _besideVanished(const QString& serial) const;
    // The vehicle of the running flow is no longer listed ready.
    bool _flowVehicleLeft() const;
    void _closeQuestionsAboutLeavers(const QList<AdbDevice>& next);
    void _navigateToLogin();
    bool _selectedFlashSucceeded() const;
    std::optional<AdbDevice> _firstReadyVehicle() const;
    QCoro::Task<void> _handBack(quint64 turn);

    AuthDialogs& _dialogs;
    Frame _frame;
    Phase _phase = Phase::idle;
    // One more at every phase change: a step that awaited goes on only in its own turn.
    quint64 _turn = 0;
    // The vehicle the phase is about: asked about, linked, or refused.
    std::optional<AdbDevice> _about;
    Remembered _remembered;
    Subscription _triggerSub;
    Subscription _scanSub;
    Subscription _linkSub;
    Subscription _loginSub;
    Subscription _autoAuthSub;
};
