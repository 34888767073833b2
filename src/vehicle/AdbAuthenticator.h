#pragma once

#include "vehicle/AdbAuthenticatorOutputs.h"
#include "vehicle/VehicleTarget.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

class AdbClient;
struct AdbDevice;

// A failed authentication; the message is the text the connection manager
// maps to a reason (its markers stand at the start).
class AdbAuthError : public std::runtime_error {
public:
    explicit AdbAuthError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The caller gave up on the attempt (the vehicle was disconnected meanwhile).
class AdbAuthCancelled : public AdbAuthError {
public:
    AdbAuthCancelled() : AdbAuthError(QStringLiteral("认证已取消")) {}
};

// The vehicle asked for is not on the device list read for this attempt
// (nothing was sent to any device), or left while a step ran (codeSent): a
// leave, never a refusal.
class AdbAuthVehicleGone : public AdbAuthError {
public:
    explicit AdbAuthVehicleGone(const QString& serial, bool codeSent = false)
        : AdbAuthError(QStringLiteral("设备 ") + serial +
                       (codeSent ? QStringLiteral(" 已离开设备列表，认证未完成")
                                 : QStringLiteral(" 不在设备列表中，未发送认证"))),
          _serial(serial) {}
    const QString& serial() const { return _serial; }

private:
    QString _serial;
};

// Time limits of one authentication; the defaults are the real ones.
struct AdbAuthTimings {
    std::chrono::milliseconds deviceList{5000};
    std::chrono::milliseconds probe{5000};
    std::chrono::milliseconds devices{5000};
    std::chrono::milliseconds killServer{5000};
    std::chrono::milliseconds afterKill{500};
    std::chrono::milliseconds startServer{10000};
    std::chrono::milliseconds afterStart{300};
    std::chrono::milliseconds codeDelay{800};
    std::chrono::milliseconds authAnswer{15000}; // counted from the close of standard input
};

// Runs the vehicle's "auth" program with the cloud-issued code so that its adb
// daemon accepts shell commands. The code goes only to that program's standard
// input; it is masked wherever the program's answer is logged or quoted.
//
// A vehicle that already accepts commands is spared the code only when this
// authenticator unlocked it under the login that is signed in now: one left
// unlocked by an earlier login, or by another tool, still checks the code.
class AdbAuthenticator {
public:
    // The signed-in login, none while nobody is signed in; each login is a new one.
    using LoginIdentity = std::function<std::optional<quint64>()>;
    // The dealer session of the current scope.
    static std::optional<quint64> currentLogin();

    explicit AdbAuthenticator(AdbClient& adb, AdbAuthTimings timings = {}, LoginIdentity login = &currentLogin);

    // Completes on success with the connection that was authenticated (a
    // restarted adb server numbers it anew); throws AdbAuthError with one of
    // the failure texts, or AdbAuthCancelled once stop is requested (any
    // running child is killed). A vehicle given with its transport id is that
    // connection or none: listed again under another id it has left.
    QCoro::Task<DeviceInstance> authenticate(DeviceInstance vehicle, QString code, std::stop_token stop = {});
    // The vehicle by its serial alone ("?" or empty: the one vehicle listed).
    QCoro::Task<DeviceInstance> authenticate(QString serial, QString code, std::stop_token stop = {});

    void setTimings(AdbAuthTimings timings) { _timings = timings; }
    const AdbAuthTimings& timings() const { return _timings; }

    // The device to talk to, chosen among the listed vehicles (the
    // authentication row of VehicleTarget). A vehicle that is asked for must
    // be listed (AdbAuthVehicleGone otherwise, also when nothing is listed:
    // nothing goes out without a target); only a call that names none ("?" or
    // empty) takes the single vehicle there is, and throws AdbAuthError when
    // several fit, or when devices are listed but none of them is a vehicle.
    using Target = DeviceInstance;
    static Target chooseTarget(const QList<AdbDevice>& devices, const DeviceInstance& wanted);
    // "-t <id>", or "-s <serial>" when adb listed no id.
    static QStringList deviceOption(const Target& target);

    // The reading of AdbAuthenticatorOutputs.h.
    using Verdict = authoutputs::Verdict;
    static Verdict classify(const QString& out, const QString& err) { return authoutputs::classify(out, err); }

    // Every occurrence of the code replaced by a mask.
    static QString masked(QString text, const QString& code);

private:
    QCoro::Task<QList<AdbDevice>> listDevices(QString adb, std::stop_token stop);
    QCoro::Task<Target> rebuildTarget(QString adb, Target previous, std::stop_token stop);
    // After a step that failed without the vehicle's own answer: a device list
    // read now that no longer holds the target means the vehicle left.
    QCoro::Task<void> throwIfLeft(QString adb, Target target, std::stop_token stop);

    // Keyed by the connection: a twin, or the vehicle plugged anew, shows its code again.
    bool unlockedByThisLogin(const DeviceInstance& vehicle) const;
    void remember(const DeviceInstance& vehicle, bool unlocked);

    AdbClient& _adb;
    AdbAuthTimings _timings;
    LoginIdentity _login;
    // DeviceInstance::toString() -> the login under which this authenticator unlocked it.
    QHash<QString, quint64> _unlocked;
};

// The process-wide authenticator over the process-wide AdbClient.
AdbAuthenticator& adbAuthenticator();
