#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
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
class AdbAuthenticator {
public:
    explicit AdbAuthenticator(AdbClient& adb, AdbAuthTimings timings = {});

    // Completes on success; throws AdbAuthError with one of the failure texts,
    // or AdbAuthCancelled once stop is requested (any running child is killed).
    QCoro::Task<void> authenticate(QString serial, QString code, std::stop_token stop = {});

    void setTimings(AdbAuthTimings timings) { _timings = timings; }
    const AdbAuthTimings& timings() const { return _timings; }

    // The device to talk to, chosen among the listed vehicles. Throws
    // AdbAuthError when several vehicles match nothing, or when devices are
    // listed but none of them is a vehicle.
    struct Target {
        QString serial;
        std::optional<qint64> transportId;
    };
    static std::optional<Target> chooseTarget(const QList<AdbDevice>& devices, const QString& serial);
    // "-t <id>", "-s <serial>" or nothing.
    static QStringList deviceOption(const std::optional<Target>& target);

    // The answer of the "auth" program, first matching rule wins.
    enum class Verdict { NoAuthProgram, TooManyFailures, Locked, WrongCode, Offline, Success, Unknown };
    static Verdict classify(const QString& out, const QString& err);

    // Every occurrence of the code replaced by a mask.
    static QString masked(QString text, const QString& code);

private:
    QCoro::Task<QList<AdbDevice>> listDevices(QString adb, std::stop_token stop);
    QCoro::Task<std::optional<Target>> rebuildTarget(QString adb, std::optional<Target> previous, std::stop_token stop);

    AdbClient& _adb;
    AdbAuthTimings _timings;
};

// The process-wide authenticator over the process-wide AdbClient.
AdbAuthenticator& adbAuthenticator();
