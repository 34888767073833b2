#pragma once

#include "vehicle/AdbDevice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One connection of one vehicle: its adb serial and the transport id adb gave
// that connection, as listed when it was checked. Two vehicles may share a
// serial ("ZUV-" + the SN's last three characters); a transport id is new on
// every plug, so the same serial under another id is a vehicle that left and
// came back (or its twin).
struct DeviceInstance {
    QString serial;
    std::optional<qint64> transportId;

    static DeviceInstance of(const AdbDevice& device);
    // The device is this connection: the same serial and, when this instance
    // knows one, the same transport id.
    bool isListedAs(const AdbDevice& device) const;
    // "-t <id>", which adb refuses once that connection is gone; "-s <serial>"
    // only when adb listed no transport id; nothing for "?" without an id
    // (such an instance names nothing, and nothing may be sent to it).
    QStringList adbOption() const;
    // The option names a device (see adbOption).
    bool addressable() const { return !adbOption().isEmpty(); }
    // "ZUV-1B2(tid:7)", "(tid:null)" without an id.
    QString toString() const;

    bool operator==(const DeviceInstance&) const = default;
};

// Which vehicle a per-vehicle step talks to, decided on a device list. Pure:
// no adb, no log line; every caller logs its own lines by switching on the
// outcome.
namespace VehicleTarget {

// "?" (adb could not read the serial) and the empty text name no vehicle.
bool namesVehicle(const QString& serial);

// The adb serial a vehicle SN is listed under: "ZUV-" + its last three
// characters in upper case; none for a text shorter than three.
std::optional<QString> serialForSn(const QString& sn);
// A listed device is one of the vehicles: its serial starts with "ZUV-" (in
// any case), or is "?", which a vehicle may be listed as before adb reads it.
bool isZuvDevice(const AdbDevice& device);

// What "is it listed now?" means, by the question asked:
enum class Presence {
    online,          // state "device": it takes commands now (flash watch, reboot wait)
    listed,          // any state: it is still attached (the link's vehicle, a question about it)
    notUnauthorized, // any state but "unauthorized": a vehicle the flow may ask about
    unauthorized,    // state "unauthorized": adb has not been allowed in, nothing may be asked
};

// One listed device answers the question.
bool inState(const AdbDevice& device, Presence how);
bool present(const QList<AdbDevice>& devices, const QString& serial, Presence how);
bool present(const QList<AdbDevice>& devices, const DeviceInstance& vehicle, Presence how);

// One row per caller:
//
// | policy         | candidates                  | an instance asked for          | a serial asked for (no instance)             | nothing asked for         |
// |----------------|-----------------------------|--------------------------------|----------------------------------------------|---------------------------|
// | authentication | vehicles, any state         | listed: instance               | exact, else "ZUV-"+last 3: exact / fuzzy     | the one vehicle listed    |
// | flash          | vehicles, any state         | online: instance               | exact, else "ZUV-"+last 3                    | gone                      |
// | rebootWait     | vehicles online             | online: instance               | exact                                        | gone                      |
// | commands       | any device, any state       | listed: instance               | exact                                        | gone                      |
//
// For every row: devices listed as one of `besides` are not looked at; the
// instance's serial listed under another transport id is
// `replaced` (the device that is there now is the target, when it is one);
// more than one device fitting is `several`, never the first of them; nothing
// fitting is `gone` (also with nothing listed: no row goes on without a
// target), or `notVehicle` when only devices that are not vehicles are listed
// (authentication and flash). The flash never takes "the only vehicle there
// is" for a serial it does not match.
enum class Policy { authentication, flash, rebootWait, commands };

struct Wanted {
    // The serial asked for: the adb serial, or for the flash the vehicle SN
    // (matched as it is, then as "ZUV-" + its last three characters).
    QString serial;
    // The connection checked earlier (the link's, the flashed one); when set
    // it alone decides, the serial is not looked at.
    std::optional<DeviceInstance> instance;
    // Connections known not to be it (its twins, listed beside it under its
    // serial when it was checked): no row takes them.
    QList<DeviceInstance> besides = {};
};

enum class Outcome {
    instance,    // the instance asked for, as it was
    exact,       // the serial asked for
    fuzzy,       // "ZUV-" + the last three characters of the serial asked for
    onlyVehicle, // nothing asked for: the single vehicle listed
    replaced,    // the instance's serial under another transport id: it left and came back, or a twin
    gone,        // what was asked for is not listed
    several,     // more than one device fits
    notVehicle,  // nothing fits, and no listed device is a vehicle
};

struct Choice {
    Outcome outcome = Outcome::gone;
    // The device that fits: for instance, exact, fuzzy, onlyVehicle, and for
    // replaced the connection there now.
    std::optional<DeviceInstance> target;
    // The devices that fit, for several.
    QList<AdbDevice> candidates;
};

Choice choose(const QList<AdbDevice>& devices, const Wanted& wanted, Policy policy);

// "instance", "exact", ... for test output and log lines.
QString outcomeName(Outcome outcome);

} // namespace VehicleTarget
