// The registry of the simulated vehicles: every vehicle known, kept per
// connection (twins under one adb serial each have their own), plugged,
// unplugged, gone for a while or rebooted, and the transport id of each plug.
#include "SimVehicle.h"

#include "SimVehicleParts.h"

#include <QRegularExpression>
#include <QTcpServer>

using simvehicle::kEraseScript;
using simvehicle::kGrepOsRelease;
using simvehicle::parseArgs;
using simvehicle::snOf;

// Keeps the simulated vehicles and moves each between plugged and unplugged. plug() and plugTwin()
// choose a Vehicle or have newVehicle() make one, and plugVehicle() connects it; unplugVehicle()
// disconnects it, and vanish and reboot go through that and come back by timer. The code here
// takes no vehicle out of _vehicles, which is why timers and hooks can hold a bare Vehicle
// pointer. _plugOrder lists the plugged ones, oldest plug first. The key names a vehicle for good,
// while its serial can change in a reboot and its transport id changes with a new connection.
SimVehicle::Vehicle* SimVehicle::findVehicle(const QString& name) const {
    // Keys go first, as they are the only names that tell twins apart.
    for (const auto& v : _vehicles)
        if (v->key == name) return v.get();
    // Among plugged twins under one serial the one plugged first wins.
    for (Vehicle* v : _plugOrder)
        if (v->serial() == name) return v;
    // With none plugged, the highest pluggedAt wins, so a serial means the vehicle that was
    // connected last.
    Vehicle* last = nullptr;
    for (const auto& v : _vehicles)
        if (v->serial() == name && (!last || v->pluggedAt > last->pluggedAt)) last = v.get();
    return last;
}

// An unknown name comes back unchanged, so the caller always has something to compare or show;
// serialOf() does the same.
QString SimVehicle::keyOf(const QString& name) const {
    const Vehicle* v = findVehicle(name);
    return v ? v->key : name;
}

QString SimVehicle::serialOf(const QString& name) const {
    const Vehicle* v = findVehicle(name);
    return v ? v->serial() : name;
}

SimVehicle::Vehicle* SimVehicle::newVehicle(const QString& serial) {
    int n = 1;
    for (const auto& v : _vehicles)
        if (v->key.section(QLatin1Char('#'), 0, -2) == serial) ++n;
    auto made = std::make_unique<Vehicle>();
    Vehicle* v = made.get();
    v->key = serial + QLatin1Char('#') + QString::number(n);
    _vehicles.push_back(std::move(made));
    v->notifyTimer = new QTimer(this);
    // The lambdas here and below keep v. That works because _vehicles holds pointers: the Vehicle
    // stays at its address when the list grows.
    connect(v->notifyTimer, &QTimer::timeout, this, [this, v] { pushStatusOf(v); });
    v->settings.changed = [this, v] { syncStatus(v, true); };
    // Bound to this vehicle, so a file pushed to its twin does not count for its ECU.
    v->ecu.hasFile = [this, v](const QString& path) { return hasPushed(v, path); };
    return v;
}

quint16 SimVehicle::plug(SimVehicleSpec vehicleSpec) {
    Vehicle* v = findVehicle(vehicleSpec.serial);
    // findVehicle() also matches keys. A serial that reads like another vehicle's key must not
    // take that vehicle over, so it gets a new one.
    if (!v || v->serial() != vehicleSpec.serial) v = newVehicle(vehicleSpec.serial);
    plugVehicle(v, std::move(vehicleSpec));
    return v->port;
}

qint64 SimVehicle::plugTwin(SimVehicleSpec vehicleSpec) {
    const QString sn = snOf(vehicleSpec);
    Vehicle* v = nullptr;
    // A plugged vehicle is never reused, even with the same SN, since a twin has to stand beside
    // it. If several unplugged ones match, the last in the list is taken.
    for (const auto& known : _vehicles)
        if (!known->plugged && known->serial() == vehicleSpec.serial && snOf(known->vehicleSpec) == sn) v = known.get();
    if (!v) v = newVehicle(vehicleSpec.serial);
    plugVehicle(v, std::move(vehicleSpec));
    return v->transportId;
}

quint16 SimVehicle::listenOn(quint16 port) {
    // A port already open is shared; onDealerConnection() gets only the port number, not a
    // vehicle.
    if (port != 0 && _ports.count(port)) return port;
    auto* server = new QTcpServer(this);
    // Port 0 lets the system choose a free one, read back through serverPort(). After a failure
    // nothing is put in _ports, so the next plug on that port tries to listen again.
    if (!server->listen(QHostAddress::LocalHost, port)) {
        qWarning("sim vehicle: dealer port %u: %s", port, qPrintable(server->errorString()));
        delete server;
        return port;
    }
    const quint16 bound = server->serverPort();
    _ports[bound] = server;
    connect(server, &QTcpServer::newConnection, this, [this, bound] { onDealerConnection(bound); });
    return bound;
}

void SimVehicle::plugVehicle(Vehicle* v, SimVehicleSpec vehicleSpec) {
    // Defaults go in only where a field is null; an empty object given on purpose stays empty.
    if (vehicleSpec.deviceInfo.is_null())
        vehicleSpec.deviceInfo = Json{{"sn", vehicleSpec.serial.toStdString()},
                                      {"model", "ZUV S1 Pro"},
                                      {"version", "2.3.1"},
                                      {"romv", "R2.3.1-20260901"},
                                      {"dfid", "DF-7731"},
                                      {"dhid", "DH-1029"},
                                      {"region", "CHN"},
                                      {"lang", "zh"},
                                      {"cdata", "c1"}};
    if (vehicleSpec.publicInfo.is_null())
        vehicleSpec.publicInfo = Json{{"region", "CHN"},   {"romv", "R2.3.1-20260901"},
                                      {"dfid", "DF-7731"}, {"dhid", "DH-1029"},
                                      {"lang", "zh"},      {"cdata", "c1"}};
    if (vehicleSpec.status.is_null()) vehicleSpec.status = defaultStatus();
    const QHash<QString, QByteArray> defaults{
        {kGrepOsRelease, "ZUV_MODEL=\"ZUV S1 Pro\"\nSYSTEM_VERSION=\"2.3.1\"\n"},
        {QStringLiteral("cat /etc/os-release"),
         "NAME=\"ZuvOS\"\nVERSION_ID=\"2.3\"\nZUV_MODEL=\"ZUV S1 Pro\"\nSYSTEM_VERSION=\"2.3.1\"\n"},
        {QStringLiteral("cat /proc/meminfo"),
         "MemTotal:        1917292 kB\nMemFree:          612040 kB\nMemAvailable:    1123508 kB\n"
         "Buffers:           40312 kB\nCached:           503120 kB\n"},
        {QStringLiteral("top -n 1 -b | head -n 5"),
         "top - 10:21:07 up  2:14,  0 users,  load average: 0.42, 0.37, 0.30\n"
         "Tasks: 142 total,   1 running, 141 sleeping,   0 stopped,   0 zombie\n"
         "%Cpu(s):  6.2 us,  3.1 sy,  0.0 ni, 90.6 id,  0.0 wa,  0.0 hi,  0.0 si,  0.0 st\n"
         "MiB Mem :   1872.4 total,    597.7 free,    680.2 used,    594.5 buff/cache\n"
         "MiB Swap:      0.0 total,      0.0 free,      0.0 used.   1097.2 avail Mem\n"},
        {QStringLiteral("uname -r"), "5.10.110-zuv\n"},
        {kEraseScript, "userdata erase scheduled\n"},
    };
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!vehicleSpec.shellOutputs.contains(it.key())) vehicleSpec.shellOutputs.insert(it.key(), it.value());

    // Plugging a vehicle that is already plugged only renews its description, port and timer. Its
    // transport id, its place in _plugOrder and its authentication stay, as the connection is
    // still the same.
    const bool wasPlugged = v->plugged;
    v->vehicleSpec = std::move(vehicleSpec);
    // Has to follow the assignment above, so that it works on the new description.
    syncStatus(v, false);
    if (!wasPlugged) {
        v->authenticated = !v->vehicleSpec.requiresAuth;
        v->transportId = _nextTransportId++;
        v->pluggedAt = v->transportId;
        _plugOrder.removeAll(v);
        _plugOrder.append(v);
    }
    v->plugged = true;
    // Its own port unless the description names one; vehicles on one port take turns
    // through the forward, as on the bench.
    v->port = listenOn(v->vehicleSpec.dealerPort != 0 ? v->vehicleSpec.dealerPort : v->port);
    if (v->vehicleSpec.notifyIntervalMs > 0) v->notifyTimer->start(v->vehicleSpec.notifyIntervalMs);
    else v->notifyTimer->stop();
}

void SimVehicle::unplug(const QString& serial) {
    if (Vehicle* v = findVehicle(serial)) unplugVehicle(v);
}

// Drops what belongs to the connection: held replies, forwards, dealer connections and running
// calls. Description, settings and port stay for the next plug. Unplugging twice does nothing the
// second time.
void SimVehicle::unplugVehicle(Vehicle* v) {
    if (!v->plugged) return;
    // Cleared first, so that code run while connections and calls are being closed already sees
    // the vehicle as gone.
    v->plugged = false;
    v->notifyTimer->stop();
    v->held.clear();
    v->forwards.clear();
    _plugOrder.removeAll(v);
    closeDealerOf(v);
    endCallsOf(v);
}

void SimVehicle::vanish(const QString& serial, int ms) {
    if (Vehicle* v = findVehicle(serial)) vanishVehicle(v, ms);
}

void SimVehicle::vanishVehicle(Vehicle* v, int ms) {
    unplugVehicle(v);
    QTimer::singleShot(ms, this, [this, v] {
        // Somebody may have plugged it again before the timer ran out; that connection is left
        // alone.
        if (v->plugged) return;
        // plugVehicle() resets authentication on a new connection. Saving it here and putting it
        // back is what sets a lost cable apart from a reboot. The transport id is new in both
        // cases.
        const bool auth = v->authenticated;
        plugVehicle(v, v->vehicleSpec);
        v->authenticated = auth;
    });
}

void SimVehicle::reboot(const QString& serial, int ms) {
    if (Vehicle* v = findVehicle(serial)) rebootVehicle(v, ms);
}

void SimVehicle::rebootVehicle(Vehicle* v, int ms) {
    if (ms < 0) ms = v->vehicleSpec.rebootMs;
    v->settings.reboot();
    // Used at once or after the offline stage. The time away starts only when this runs: with
    // rebootOfflineMs 500 and ms 2000 the vehicle is back after about 2500 ms.
    const auto leave = [this, v, ms] {
        unplugVehicle(v);
        // ms < 0: it never comes back.
        if (ms >= 0) QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, v] { comeBackAfterReboot(v); });
    };
    if (v->vehicleSpec.rebootOfflineMs <= 0) {
        leave();
        return;
    }
    // Still listed, as "offline", while it goes down.
    const QString state = std::exchange(v->vehicleSpec.adbState, QStringLiteral("offline"));
    closeDealerOf(v);
    endCallsOf(v);
    QTimer::singleShot(v->vehicleSpec.rebootOfflineMs, Qt::PreciseTimer, this, [v, state, leave] {
        if (!v->plugged) return;
        v->vehicleSpec.adbState = state;
        leave();
    });
}

void SimVehicle::comeBackAfterReboot(Vehicle* back) {
    if (back->plugged) return;
    SimVehicleSpec& s = back->vehicleSpec;
    // The image the last flash wrote is what runs now.
    if (std::optional<QString> version = std::exchange(s.pendingFirmwareVersion, std::nullopt)) {
        if (s.deviceInfo.is_object()) s.deviceInfo["version"] = version->toStdString();
        static const QRegularExpression line(QStringLiteral("^SYSTEM_VERSION=.*$"),
                                             QRegularExpression::MultilineOption);
        // Every stored output with a SYSTEM_VERSION line is rewritten, not just one command's, so
        // that cat and grep on os-release agree. Other lines in the same text stay as they are.
        for (auto it = s.shellOutputs.begin(); it != s.shellOutputs.end(); ++it) {
            QString text = QString::fromUtf8(it.value());
            if (!text.contains(line)) continue;
            text.replace(line, QStringLiteral("SYSTEM_VERSION=\"") + *version + QLatin1Char('"'));
            it.value() = text.toUtf8();
        }
    }
    if (s.rebootGainsDealerService) s.dealerService = true;
    // Back under another serial, unless a vehicle is known under that one.
    if (s.rebootReturnSerial && *s.rebootReturnSerial != s.serial && !findVehicle(*s.rebootReturnSerial))
        s.serial = *s.rebootReturnSerial;
    // A rebooted vehicle asks for its code again.
    plugVehicle(back, back->vehicleSpec);
}

// A server started anew numbers the plugged vehicles' connections from 1 again.
void SimVehicle::restartServer() {
    _serverRunning = true;
    _nextTransportId = 1;
    // Goes in plug order: ids 4 and 7 become 1 and 2, and the next plug gets 3.
    for (Vehicle* v : std::as_const(_plugOrder)) {
        v->transportId = _nextTransportId++;
        if (v->vehicleSpec.unauthorizedUntilRestart && v->vehicleSpec.adbState == QLatin1String("unauthorized"))
            v->vehicleSpec.adbState = QStringLiteral("device");
    }
}

bool SimVehicle::hasPushed(const Vehicle* v, const QString& path) const {
    if (_flash && _flash->file(v->key, path)) return true;
    // A push a test answered itself counts when it ended well.
    for (const SimAdbCall& c : _calls) {
        const simvehicle::ParsedArgs p = parseArgs(c.args);
        // The last argument is the path on the vehicle, as in push, local file, remote path; fewer
        // than three words cannot be a full push.
        if (p.rest.value(0) != QLatin1String("push") || p.rest.size() < 3 || p.rest.last() != path) continue;
        // exitCode is empty while the call runs, and an empty optional does not equal 0, so an
        // unfinished push does not count.
        if (c.exitCode == 0 && c.vehicleKey == v->key) return true;
    }
    return false;
}

bool SimVehicle::isPlugged(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v && v->plugged;
}

quint16 SimVehicle::dealerPort(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v ? v->port : 0;
}

std::optional<qint64> SimVehicle::transportId(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    // The field still holds the old id after an unplug, so plugged has to be checked too.
    if (!v || !v->plugged) return std::nullopt;
    return v->transportId;
}

// Compares serials only, so a key finds nothing here. Twins come in plug order.
QList<qint64> SimVehicle::transportIds(const QString& serial) const {
    QList<qint64> ids;
    for (const Vehicle* v : _plugOrder)
        if (v->serial() == serial) ids << v->transportId;
    return ids;
}

QString SimVehicle::vehicleAt(qint64 transportId) const {
    for (const Vehicle* v : _plugOrder)
        if (v->transportId == transportId) return v->key;
    return {};
}

// Gives the live description, or null for an unknown name. An edit through it does not run
// plugVehicle(), so a new dealerPort or notifyIntervalMs takes effect at the next plug.
SimVehicleSpec* SimVehicle::vehicleSpec(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->vehicleSpec : nullptr;
}

bool SimVehicle::isAuthenticated(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v && v->authenticated;
}

// Lasts until the vehicle is next connected from unplugged, when plugVehicle() sets it again from
// requiresAuth.
void SimVehicle::setAuthenticated(const QString& serial, bool authenticated) {
    if (Vehicle* v = findVehicle(serial)) v->authenticated = authenticated;
}

// Works for an unplugged vehicle as well: the store belongs to the vehicle, not to its connection.
SimSettingsStore* SimVehicle::settings(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->settings : nullptr;
}

SimEcu* SimVehicle::ecu(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->ecu : nullptr;
}
