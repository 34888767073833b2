#pragma once

// What the simulated vehicle's own source files share: the records of one
// vehicle, one adb call and one dealer connection, and the few readers the
// adb side, the registry and the control all use. Not for tests: they see
// SimVehicle.h only.
#include "SimVehicle.h"

#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>

namespace simvehicle {

// An adb command line: the device option it names, and the rest.
struct ParsedArgs {
    std::optional<QString> serial;
    std::optional<qint64> transportId;
    QStringList rest;
};
ParsedArgs parseArgs(const QStringList& args);

// One message of the stand-in's wire (SimWire.h).
QByteArray message(char type, const QByteArray& payload);
// A pty's line ends.
QByteArray toCrlf(QByteArray bytes);

// The SN a vehicle's dealer service reports.
QString snOf(const SimVehicleSpec& vehicle);

inline const QString kEraseScript = QStringLiteral("/usr/bin/brantivox_erase_userdata.sh");
inline const QString kGrepOsRelease = QStringLiteral("grep -E \"^ZUV_MODEL=|^SYSTEM_VERSION=\" /etc/os-release");

} // namespace simvehicle

struct SimVehicle::Vehicle {
    QString key; // "ZUV-1B2#1": one vehicle, whatever serial it shares
    SimVehicleSpec vehicleSpec;
    bool plugged = false;
    qint64 transportId = 0;
    qint64 pluggedAt = 0; // order of the last plug
    bool authenticated = false;
    int authFailures = 0;
    quint16 port = 0; // its dealer port, kept across plugs
    QList<DealerConn*> conns;
    bool hold = false;
    QList<QByteArray> held;
    QTimer* notifyTimer = nullptr;
    QStringList forwards;
    qint64 forwardedAt = 0; // order of its last forward
    SimSettingsStore settings;
    SimEcu ecu;
    QString state() const { return vehicleSpec.adbState; }
    const QString& serial() const { return vehicleSpec.serial; }
};

struct SimVehicle::Call {
    int id = 0;
    QLocalSocket* socket = nullptr;
    QByteArray inbox;
    bool control = false;
    bool started = false;
    bool finished = false;
    QString key;
    Vehicle* target = nullptr; // the vehicle the call reached
    bool interactive = false;
    bool auth = false;
    bool authAnswered = false;
    // The test's hook answer for "auth": like a scripted one, it stands in
    // for the vehicle's verdict once the code has come.
    std::optional<SimAdbAnswer> authHookAnswer;
    bool stdinClosed = false;
    bool busy = false;       // a shell line is being answered
    bool hanging = false;
    QString hangKey;
    bool inputClosed = false; // the shell stopped reading its input
    qsizetype answeringLine = -1; // index in _shellLines of the line being answered
    int readLines = 0;            // input lines a "read" takes once the line before is answered
    QByteArray shellBuffer;
    QByteArray authBuffer;
};

struct SimVehicle::DealerConn {
    Vehicle* owner = nullptr;
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
};
