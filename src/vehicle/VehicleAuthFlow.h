#pragma once

#include "cloud/AuthState.h"
#include "core/StateNotifier.h"
#include "vehicle/AdbDevice.h"
#include "vehicle/DeviceIdentity.h"
#include "vehicle/DeviceTcpState.h"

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
class VehicleAuthFlow : public QObject {
    Q_OBJECT
public:
    // The frame's flag "an authentication runs, or its link is under way or up".
    struct Frame {
        std::function<bool()> dialogShown;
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

    const std::optional<QString>& lastSnSuffix() const { return _lastSnSuffix; }
    const std::optional<QString>& lastFullSn() const { return _lastFullSn; }
    const std::optional<QString>& lastSerial() const { return _lastSerial; }

private:
    struct FoundCode {
        QString code;
        QString suffix; // the characters it was found with
    };

    void _loadLastSnSuffix();
    void _saveSnSuffix(const QString& suffix);
    void _forgetSnSuffix();
    void _onScanListChanged(const QList<AdbDevice>& previous, const QList<AdbDevice>& next);
    void _onManualConnectTrigger();
    void _onConnectionStateChanged(DeviceTcpState next);
    QCoro::Task<void> _handleAuthFailure();
    // askOnly: the device is not the vehicle whose values are remembered (a
    // hand-over chose it): the remembered values are neither tried nor cleared.
    QCoro::Task<void> _showAuthDialog(AdbDevice device, bool askOnly);
    void _listenAfterAutoAuth(QString suffix);
    DeviceIdentity _storeDeviceIdentity(const DeviceIdentity& identity);

    QCoro::Task<std::optional<QString>> _exactTokenBySn(QString sn);
    QCoro::Task<std::optional<QString>> _quickTokenBySuffix(QString suffix);
    QCoro::Task<std::optional<FoundCode>> _resolveAdbToken(QString suffix);
    QCoro::Task<std::optional<FoundCode>> _afterNotFound(NotFoundAction action);
    QCoro::Task<std::optional<QString>> _showSnSuffixInputDialog();
    QCoro::Task<bool> _confirmBleTakeover();

    void _listenAfterTypedAuth(QString suffix);
    void _onLoginChanged(AuthStatus previous, AuthStatus next);

    void _startFlow(const AdbDevice& device, bool askOnly = false);
    void _release();
    QCoro::Task<bool> _connect(AdbDevice device, QString code);
    bool _stillReady(const QString& serial) const;
    void _abandonFlow(const QString& serial, const QList<AdbDevice>& listed);
    void _startForFirstReady(bool askOnly);
    void _handOver();
    void _handOverAmong(const QList<AdbDevice>& listed, const QString& leaver);
    QCoro::Task<void> _handOverAfterLeaving(QString serial);
    void _closeQuestionsAboutLeavers(const QList<AdbDevice>& next);
    void _navigateToLogin();
    bool _selectedFlashSucceeded() const;
    std::optional<AdbDevice> _firstReadyVehicle() const;
    QCoro::Task<void> _handBack();

    AuthDialogs& _dialogs;
    Frame _frame;
    std::optional<QString> _lastSnSuffix;
    std::optional<QString> _lastFullSn;
    std::optional<QString> _lastSerial;
    // The vehicle of the flow that runs, until it connects or stops.
    std::optional<AdbDevice> _flowDevice;
    // The vehicle whose refused link the failure reaction is about, while it runs.
    std::optional<QString> _failureSerial;
    bool _failurePending = false;
    // A linked vehicle that vanished, and how many more scans may pass before
    // another vehicle is considered.
    struct AwaitedReturn {
        QString serial;
        int scansLeft = 0;
        QSet<QString> benched; // listed beside it when it vanished
    };
    std::optional<AwaitedReturn> _awaitedReturn;
    // A hand-over waits for its fresh device list.
    bool _handingOver = false;
    Subscription _triggerSub;
    Subscription _scanSub;
    Subscription _linkSub;
    Subscription _loginSub;
    Subscription _autoAuthSub;
};
