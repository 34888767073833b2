#pragma once

#include "core/StateNotifier.h"
#include "vehicle/DeviceIdentity.h"
#include "vehicle/DeviceTcpState.h"
#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AdbAuthenticator;
class AdbClient;
class DealerClient;
class ShellSession;
class VehicleSession;
class ZuvApi;

// Time limits of one connection sequence; the defaults are the real ones.
struct ConnectionTimings {
    std::chrono::milliseconds dealerProbe{3000};
    std::chrono::milliseconds deviceInfo{10000};
    std::chrono::milliseconds statusPushWait{4000};
    std::chrono::milliseconds bleCommand{10000};
    std::chrono::milliseconds shellSettle{500};
};

// Connects the tool to one vehicle and disconnects it. Every vehicle page
// watches its state through connectionProvider().
class ConnectionNotifier : public StateNotifier<DeviceTcpState> {
public:
    // Asks the user whether to take the vehicle over from the mobile app.
    using ConfirmBleTakeover = std::function<QCoro::Task<bool>()>;
    using OnDeviceInfo = std::function<void(const DeviceIdentity&)>;

    struct Services {
        AdbClient& adb;
        AdbAuthenticator& authenticator;
        DealerClient& dealer;
        VehicleSession& session;
        ZuvApi& cloud;
        ValueNotifier<std::optional<QString>>& authFailureReason;
    };

    explicit ConnectionNotifier(Services services, ConnectionTimings timings = {});
    ~ConnectionNotifier() override;

    // Runs the whole sequence; never throws. Does nothing when this serial is
    // connected already. An attempt overtaken by disconnect() or by a newer
    // connect() stops at its next step, closes what it opened itself and
    // writes no state. expectedSn: the record whose code this is; a dealer
    // service that reports another SN is another vehicle, and the link ends
    // refused before anything of it is handed on.
    QCoro::Task<void> connect(QString serial, QString code, ConfirmBleTakeover confirmBleTakeover,
                              OnDeviceInfo onDeviceInfo, std::optional<QString> expectedSn = std::nullopt);
    // The vehicle as it was listed (its transport id): the authentication
    // talks to that connection only, and the link is that connection's.
    QCoro::Task<void> connect(DeviceInstance vehicle, QString code, ConfirmBleTakeover confirmBleTakeover,
                              OnDeviceInfo onDeviceInfo, std::optional<QString> expectedSn = std::nullopt);
    void disconnect();

    // The connection the link talks to, from the moment its authentication
    // succeeded until the link ends; every adb call of the link names it.
    const std::optional<DeviceInstance>& instance() const { return _instance; }
    // Called with every device list (the frame's scanner): a linked vehicle
    // listed under its serial with another transport id has left and come
    // back, or is a twin: the link ends (disconnected) and returnedAs() names
    // the device there now. A vehicle that is simply gone is left to the
    // frame, which ends the link itself.
    void checkListed(const QList<AdbDevice>& devices);
    // The device of the last such end, until the next connect or disconnect.
    const std::optional<AdbDevice>& returnedAs() const { return _returnedAs; }
    // The connection of the last link that came up and the SN it reported:
    // kept after the link ends, so that a step started for that vehicle
    // later (a flash) aims at that connection and never at a twin in its place.
    struct LastLink {
        DeviceInstance instance;
        QString sn;
    };
    const std::optional<LastLink>& lastLink() const { return _lastLink; }

    // The persistent shell of the connected vehicle, or none. A borrower may
    // use or close it; the notifier keeps its reference until the next
    // disconnect or connection.
    std::shared_ptr<ShellSession> shellSession() const { return _shell; }
    const std::optional<QString>& serial() const { return _serial; }
    // The serial of the last attempt when it ended in disconnected because its
    // vehicle was no longer listed (a leave, never a refusal); none otherwise.
    const std::optional<QString>& leftDuringAttempt() const { return _leftDuringAttempt; }
    // Notifies a dealer link that dropped by itself (an unplugged cable, a
    // stopped service), never one this notifier closed.
    NotifierBase& unaskedDrops() { return _unaskedDrops; }

    void setTimings(ConnectionTimings timings) { _timings = timings; }

    // The reason of a failed authentication, found in its failure text.
    static QString failureReason(const QString& failureText);
    // model and version from the grep of "/etc/os-release".
    static std::pair<QString, QString> parseOsRelease(const QString& output);

private:
    QCoro::Task<void> run(DeviceInstance vehicle, QString code, ConfirmBleTakeover confirmBleTakeover,
                          OnDeviceInfo onDeviceInfo, std::optional<QString> expectedSn, quint64 attempt,
                          std::stop_token stop);
    // After a step failed: true when the attempt is over, overtaken meanwhile
    // or ended here as a leave because serial is no longer listed.
    QCoro::Task<bool> leftOrOvertaken(QString serial, quint64 attempt);
    // The attempt's vehicle left: nothing is counted as refused.
    void endAsLeave(const QString& serial);
    void closeDealer();
    void endLink(std::optional<AdbDevice> returnedAs);
    bool overtaken(quint64 attempt) const { return attempt != _attempt; }
    void closeShell();

    Services _s;
    ConnectionTimings _timings;
    std::optional<QString> _serial;
    std::optional<QString> _leftDuringAttempt;
    NotifierBase _unaskedDrops;
    bool _closingDealer = false;
    std::optional<DeviceInstance> _instance;
    std::optional<AdbDevice> _returnedAs;
    std::optional<LastLink> _lastLink;
    std::shared_ptr<ShellSession> _shell;
    quint64 _attempt = 0;
    std::stop_source _stop;
};

// The process-wide connection manager.
ConnectionNotifier& connectionProvider();
// "too_many_failures", "device_offline", "auth_failed", or none.
ValueNotifier<std::optional<QString>>& authFailureReasonProvider();
// The identity of the connected vehicle, stored by the application frame.
ValueNotifier<DeviceIdentity>& currentDeviceProvider();
