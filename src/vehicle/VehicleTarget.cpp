/*
 * Picks, from a list of adb devices, the one a step should talk to, or tells why there is none.
 * choose() first drops the known twins, then either follows a connection checked earlier or
 * narrows the list by policy and matches the serial. Both ways end in a Choice that carries a
 * target, the list of rivals, or neither. The functions work on their arguments alone and keep no
 * state between calls.
 */
#include "vehicle/VehicleTarget.h"

#include <algorithm>

namespace {

using VehicleTarget::Choice;
using VehicleTarget::Outcome;
using VehicleTarget::Policy;
using VehicleTarget::Presence;

// How a vehicle's adb serial begins, and what adb lists for a serial it could not read.
const QLatin1String kSerialPrefix("ZUV-");
const QLatin1String kUnreadSerial("?");

// States are compared exactly as adb spells them. A device in state "offline" fits listed and
// notUnauthorized, but neither online nor unauthorized.
bool stateFits(const AdbDevice& d, Presence how) {
    switch (how) {
    case Presence::online:
        return d.state == QLatin1String("device");
    case Presence::listed:
        return true;
    case Presence::notUnauthorized: return !stateFits(d, Presence::unauthorized);
    case Presence::unauthorized: return d.state == QLatin1String("unauthorized");
    }
    return false;
}

// The devices a policy may choose among at all.
QList<AdbDevice> candidatesOf(const QList<AdbDevice>& devices, Policy policy) {
    QList<AdbDevice> out;
    for (const AdbDevice& d : devices) {
        switch (policy) {
        case Policy::authentication:
        case Policy::flash:
            if (VehicleTarget::isZuvDevice(d)) out << d;
            break;
        case Policy::rebootWait:
            if (VehicleTarget::isZuvDevice(d) && stateFits(d, Presence::online)) out << d;
            break;
        case Policy::commands:
            out << d;
            break;
        }
    }
    return out;
}

// An instance has to be online for flash and rebootWait. If it is listed but offline there,
// byInstance() answers gone, not replaced, because the second search leaves out the instance
// itself.
Presence instancePresence(Policy policy) {
    switch (policy) {
    case Policy::flash:
    case Policy::rebootWait:
        return Presence::online;
    case Policy::authentication:
    case Policy::commands:
        break;
    }
    return Presence::listed;
}

// One fitting device is the target, several are named, none is gone.
Choice single(const QList<AdbDevice>& fitting, Outcome found) {
    if (fitting.size() == 1) return Choice{found, DeviceInstance::of(fitting.first()), {}};
    if (fitting.size() > 1) return Choice{Outcome::several, std::nullopt, fitting};
    return Choice{Outcome::gone, std::nullopt, {}};
}

// Wanted "ZUV-1B2" with id 7: a list holding it under id 9 gives replaced with id 9 as target, and
// ids 9 and 11 together give several. An instance without an id matches on the serial alone, so it
// can never come out as replaced.
Choice byInstance(const QList<AdbDevice>& devices, const DeviceInstance& wanted, Policy policy) {
    const Presence how = instancePresence(policy);
    for (const AdbDevice& d : devices)
        if (wanted.isListedAs(d) && stateFits(d, how)) return Choice{Outcome::instance, DeviceInstance::of(d), {}};
    // Left and came back (a new plug, a restarted server) or a twin: not the
    // connection that was checked, whatever its serial says.
    QList<AdbDevice> others;
    for (const AdbDevice& d : candidatesOf(devices, policy))
        if (d.serial == wanted.serial && !wanted.isListedAs(d) && stateFits(d, how)) others << d;
    if (others.isEmpty()) return Choice{Outcome::gone, std::nullopt, {}};
    return single(others, Outcome::replaced);
}

Choice bySerial(const QList<AdbDevice>& candidates, const QString& serial, Policy policy) {
    QList<AdbDevice> exact;
    for (const AdbDevice& d : candidates)
        if (d.serial == serial) exact << d;
    // An exact match ends the search even when it is ambiguous: two devices with the same serial
    // give several, and no looser match is tried. For rebootWait and commands an empty result
    // stays gone.
    if (!exact.isEmpty() || policy == Policy::rebootWait || policy == Policy::commands)
        return single(exact, Outcome::exact);
    // An SN ending in "1b2" becomes "ZUV-1B2", and the listed serial is compared in upper case, so
    // "zuv-1b2" fits too. A text too short for a suffix matches nothing and ends as gone.
    const std::optional<QString> fuzzy = VehicleTarget::serialForSn(serial);
    QList<AdbDevice> matched;
    if (fuzzy)
        for (const AdbDevice& d : candidates)
            if (d.serial.toUpper() == *fuzzy) matched << d;
    return single(matched, Outcome::fuzzy);
}

} // namespace

DeviceInstance DeviceInstance::of(const AdbDevice& device) { return DeviceInstance{device.serial, device.transportId}; }

bool DeviceInstance::isListedAs(const AdbDevice& device) const {
    if (device.serial != serial) return false;
    // When this instance has an id, a device listed without one does not match: an empty optional
    // differs from a filled one.
    return !transportId || device.transportId == transportId;
}

QStringList DeviceInstance::adbOption() const {
    // The id goes first because twins share a serial, which "-s" could not tell apart. It also
    // addresses a device whose serial is still "?".
    if (transportId) return {QStringLiteral("-t"), QString::number(*transportId)};
    if (VehicleTarget::namesVehicle(serial)) return {QStringLiteral("-s"), serial};
    return {};
}

QString DeviceInstance::toString() const {
    return serial + QStringLiteral("(tid:") + (transportId ? QString::number(*transportId) : QStringLiteral("null")) +
           QLatin1Char(')');
}

namespace VehicleTarget {

bool namesVehicle(const QString& serial) { return !serial.isEmpty() && serial != kUnreadSerial; }

std::optional<QString> serialForSn(const QString& sn) {
    if (sn.size() < 3) return std::nullopt;
    return QString(kSerialPrefix) + sn.right(3).toUpper();
}

bool isZuvDevice(const AdbDevice& device) {
    return device.serial == kUnreadSerial || device.serial.toUpper().startsWith(kSerialPrefix);
}

bool inState(const AdbDevice& device, Presence how) { return stateFits(device, how); }

bool present(const QList<AdbDevice>& devices, const QString& serial, Presence how) {
    for (const AdbDevice& d : devices)
        if (d.serial == serial && stateFits(d, how)) return true;
    return false;
}

bool present(const QList<AdbDevice>& devices, const DeviceInstance& vehicle, Presence how) {
    for (const AdbDevice& d : devices)
        if (vehicle.isListedAs(d) && stateFits(d, how)) return true;
    return false;
}

Choice choose(const QList<AdbDevice>& listed, const Wanted& wanted, Policy policy) {
    QList<AdbDevice> devices;
    // A twin without a transport id is ignored here: it would match by serial alone and drop the
    // wanted vehicle along with it.
    for (const AdbDevice& d : listed)
        if (std::none_of(wanted.besides.begin(), wanted.besides.end(),
                         [&d](const DeviceInstance& other) { return other.transportId && other.isListedAs(d); }))
            devices << d;
    // This return comes before the notVehicle check, so a lost instance is reported as gone even
    // when only other devices are attached.
    if (wanted.instance) return byInstance(devices, *wanted.instance, policy);
    const QList<AdbDevice> candidates = candidatesOf(devices, policy);
    // A Choice starts as gone, which is what remains when no serial is given and the policy is not
    // authentication.
    Choice choice;
    if (namesVehicle(wanted.serial)) {
        choice = bySerial(candidates, wanted.serial, policy);
    } else if (policy == Policy::authentication) {
        choice = single(candidates, Outcome::onlyVehicle);
    }
    const bool vehicleRow = policy == Policy::authentication || policy == Policy::flash;
    // A vehicle that is listed but does not match keeps gone, since the candidates are then not
    // empty. The twins were taken out before, so a list of nothing but twins is gone as well.
    if (choice.outcome == Outcome::gone && vehicleRow && !devices.isEmpty() && candidates.isEmpty())
        choice.outcome = Outcome::notVehicle;
    return choice;
}

QString outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::instance:
        return QStringLiteral("instance");
    case Outcome::exact:
        return QStringLiteral("exact");
    case Outcome::fuzzy:
        return QStringLiteral("fuzzy");
    case Outcome::onlyVehicle:
        return QStringLiteral("onlyVehicle");
    case Outcome::replaced:
        return QStringLiteral("replaced");
    case Outcome::gone:
        return QStringLiteral("gone");
    case Outcome::several:
        return QStringLiteral("several");
    case Outcome::notVehicle:
        return QStringLiteral("notVehicle");
    }
    return QStringLiteral("?");
}

} // namespace VehicleTarget
