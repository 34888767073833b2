#include "SimVehicle.h"

#include "SimDiagnostics.h"
#include "SimShellWords.h"
#include "SimWire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

struct ParsedArgs {
    std::optional<QString> serial;
    std::optional<qint64> transportId;
    QStringList rest;
};

ParsedArgs parseArgs(const QStringList& args) {
    ParsedArgs p;
    qsizetype i = 0;
    while (i < args.size() && args[i].startsWith(QLatin1Char('-'))) {
        const QString& a = args[i];
        if ((a == QLatin1String("-s") || a == QLatin1String("-t") || a == QLatin1String("-H") ||
             a == QLatin1String("-P") || a == QLatin1String("-L")) && i + 1 < args.size()) {
            if (a == QLatin1String("-s")) p.serial = args[i + 1];
            if (a == QLatin1String("-t")) p.transportId = args[i + 1].toLongLong();
            i += 2;
        } else if (a == QLatin1String("-d") || a == QLatin1String("-e") || a == QLatin1String("-a")) {
            i += 1;
        } else {
            break;
        }
    }
    p.rest = args.mid(i);
    return p;
}

QByteArray message(char type, const QByteArray& payload) {
    QByteArray m(1, type);
    char len[4];
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), len);
    m.append(len, 4);
    m.append(payload);
    return m;
}

QByteArray toCrlf(QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

const QString kEraseScript = QStringLiteral("/usr/bin/brantivox_erase_userdata.sh");

QByteArray unescapePrintf(const QString& fmt) {
    QByteArray out;
    const QByteArray in = fmt.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            const char n = in[++i];
            out.append(n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n);
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

QString unquote(QString s) {
    s = s.trimmed();
    if (s.size() >= 2 && (s.front() == QLatin1Char('\'') || s.front() == QLatin1Char('"')) && s.back() == s.front())
        return s.mid(1, s.size() - 2);
    return s;
}

const QString kGrepOsRelease = QStringLiteral("grep -E \"^ZUV_MODEL=|^SYSTEM_VERSION=\" /etc/os-release");

} // namespace

QString SimAdbCall::key() const { return parseArgs(args).rest.join(QLatin1Char(' ')); }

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

namespace {

// The SN a vehicle's dealer service reports.
QString snOf(const SimVehicleSpec& vehicle) {
    if (vehicle.deviceInfo.is_object() && vehicle.deviceInfo.contains("sn") && vehicle.deviceInfo["sn"].is_string())
        return QString::fromStdString(vehicle.deviceInfo["sn"].get<std::string>());
    return vehicle.serial;
}

} // namespace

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

SimVehicle::SimVehicle(QString socketPath, QObject* parent) : QObject(parent), _socketPath(std::move(socketPath)) {
    _clock.start();
    if (_socketPath.isEmpty()) {
        _tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/simveh-XXXXXX");
        _socketPath = _tempDir->filePath(QStringLiteral("adb.sock"));
    }
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) qWarning("sim vehicle: cannot listen on %s", qPrintable(_socketPath));
    connect(_server, &QLocalServer::newConnection, this, &SimVehicle::onNewCall);
    qputenv(simwire::kSocketEnv, _socketPath.toLocal8Bit());
}

SimVehicle::~SimVehicle() {
    for (Call* c : std::as_const(_live)) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c;
    }
    _live.clear();
    qDeleteAll(std::exchange(_dead, {}));
    for (auto& v : _vehicles) {
        for (DealerConn* d : std::as_const(v->conns)) {
            d->socket->disconnect(this);
            d->socket->abort();
            delete d;
        }
        v->conns.clear();
    }
    if (qgetenv(simwire::kSocketEnv) == _socketPath.toLocal8Bit()) qunsetenv(simwire::kSocketEnv);
}

SimFlash& SimVehicle::flash() {
    if (!_flash) _flash = std::make_unique<SimFlash>(*this);
    return *_flash;
}

SimFlash::Sink SimVehicle::flashSink(int id) {
    const auto live = [this, id]() -> Call* {
        for (Call* c : std::as_const(_live))
            if (c->id == id && !c->finished) return c;
        return nullptr;
    };
    return SimFlash::Sink{[this, live](char type, const QByteArray& bytes) { if (Call* c = live()) writeToCall(c, type, bytes); },
                          [this, live](int code) { if (Call* c = live()) finishCall(c, code); },
                          [live] { return live() != nullptr; }};
}

QString SimVehicle::adbPath() { return QStringLiteral(DRAVENLY_SIM_ADB_PATH); }

QString SimVehicle::defaultSocketPath() {
    return QDir::tempPath() + "/" + simwire::kDefaultSocketName + "-" + QString::number(::getuid()) + ".sock";
}

bool SimVehicle::processAlive(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] != 'Z';
}

Json SimVehicle::defaultStatus() {
    return Json{{"speed_ms", 0.0},       {"mileage_m", 0},        {"battery", 86},
                {"network_type", 3},     {"ble_connected", 0},    {"gear", 1},
                {"charging_status", 0},  {"error_code", 0},       {"online", 1},
                {"gps_lat", 31.2304},    {"gps_lng", 121.4737},   {"map_status", 0},
                {"pose_x", 0.0},         {"pose_y", 0.0},         {"pose_theta", 0.0},
                {"remain_mileage_m", 24000}, {"gps_valid", 1},    {"motion_mode", 0},
                {"battery_health", 97},  {"total_mileage_m", 183420}, {"fault_count", 0},
                {"vehicle_locked", 0},   {"network_probe_status", 1}, {"sos_available", 1},
                {"br_name", "ZUV S1"},   {"charge_cycle_count", 42}, {"tcp_version", "1.4.2"}};
}

QByteArray SimVehicle::lengthHeader(quint32 n) {
    char len[4];
    qToLittleEndian<quint32>(n, len);
    return QByteArray(len, 4);
}

QByteArray SimVehicle::frame(const QByteArray& payload) {
    return lengthHeader(static_cast<quint32>(payload.size())) + payload;
}

// ---------------------------------------------------------------- vehicles

SimVehicle::Vehicle* SimVehicle::findVehicle(const QString& name) const {
    for (const auto& v : _vehicles)
        if (v->key == name) return v.get();
    for (Vehicle* v : _plugOrder)
        if (v->serial() == name) return v;
    Vehicle* last = nullptr;
    for (const auto& v : _vehicles)
        if (v->serial() == name && (!last || v->pluggedAt > last->pluggedAt)) last = v.get();
    return last;
}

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
    connect(v->notifyTimer, &QTimer::timeout, this, [this, v] { pushStatusOf(v); });
    v->settings.changed = [this, v] { syncStatus(v, true); };
    v->ecu.hasFile = [this, v](const QString& path) { return hasPushed(v, path); };
    return v;
}

quint16 SimVehicle::plug(SimVehicleSpec vehicleSpec) {
    Vehicle* v = findVehicle(vehicleSpec.serial);
    if (!v || v->serial() != vehicleSpec.serial) v = newVehicle(vehicleSpec.serial);
    plugVehicle(v, std::move(vehicleSpec));
    return v->port;
}

qint64 SimVehicle::plugTwin(SimVehicleSpec vehicleSpec) {
    const QString sn = snOf(vehicleSpec);
    Vehicle* v = nullptr;
    for (const auto& known : _vehicles)
        if (!known->plugged && known->serial() == vehicleSpec.serial && snOf(known->vehicleSpec) == sn) v = known.get();
    if (!v) v = newVehicle(vehicleSpec.serial);
    plugVehicle(v, std::move(vehicleSpec));
    return v->transportId;
}

quint16 SimVehicle::listenOn(quint16 port) {
    if (port != 0 && _ports.count(port)) return port;
    auto* server = new QTcpServer(this);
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
    if (vehicleSpec.deviceInfo.is_null())
        vehicleSpec.deviceInfo = Json{{"sn", vehicleSpec.serial.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "2.3.1"},
                               {"romv", "R2.3.1-20260901"}, {"dfid", "DF-7731"}, {"dhid", "DH-1029"},
                               {"region", "CHN"}, {"lang", "zh"}, {"cdata", "c1"}};
    if (vehicleSpec.publicInfo.is_null())
        vehicleSpec.publicInfo = Json{{"region", "CHN"}, {"romv", "R2.3.1-20260901"}, {"dfid", "DF-7731"},
                               {"dhid", "DH-1029"}, {"lang", "zh"}, {"cdata", "c1"}};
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

    const bool wasPlugged = v->plugged;
    v->vehicleSpec = std::move(vehicleSpec);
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

void SimVehicle::unplugVehicle(Vehicle* v) {
    if (!v->plugged) return;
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
        if (v->plugged) return;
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

bool SimVehicle::hasPushed(const Vehicle* v, const QString& path) const {
    if (_flash && _flash->file(v->key, path)) return true;
    // A push a test answered itself counts when it ended well.
    for (const SimAdbCall& c : _calls) {
        const ParsedArgs p = parseArgs(c.args);
        if (p.rest.value(0) != QLatin1String("push") || p.rest.size() < 3 || p.rest.last() != path) continue;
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
    if (!v || !v->plugged) return std::nullopt;
    return v->transportId;
}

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

SimVehicleSpec* SimVehicle::vehicleSpec(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->vehicleSpec : nullptr;
}

bool SimVehicle::isAuthenticated(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v && v->authenticated;
}

void SimVehicle::setAuthenticated(const QString& serial, bool authenticated) {
    if (Vehicle* v = findVehicle(serial)) v->authenticated = authenticated;
}

// ---------------------------------------------------------------- adb side

void SimVehicle::setAnswer(const QString& key, SimAdbAnswer answer) { _answers.insert(key, std::move(answer)); }
void SimVehicle::clearAnswers() { _answers.clear(); }

std::optional<SimAdbAnswer> SimVehicle::answerFor(const QString& key) {
    auto it = _answers.find(key);
    if (it == _answers.end()) return std::nullopt;
    SimAdbAnswer a = it.value();
    if (it->times > 0 && --it->times == 0) _answers.erase(it);
    return a;
}

QList<SimAdbCall> SimVehicle::callsWithKey(const QString& key) const {
    QList<SimAdbCall> out;
    for (const SimAdbCall& c : _calls)
        if (c.key() == key) out.append(c);
    return out;
}

QList<SimAdbCall> SimVehicle::callsTo(const QString& serial) const {
    const bool byKey = std::any_of(_vehicles.begin(), _vehicles.end(), [&serial](const auto& v) { return v->key == serial; });
    QList<SimAdbCall> out;
    for (const SimAdbCall& c : _calls)
        if (byKey ? c.vehicleKey == serial : c.vehicle == serial) out.append(c);
    return out;
}

QList<SimAdbCall> SimVehicle::callsToTransport(qint64 transportId) const {
    QList<SimAdbCall> out;
    for (const SimAdbCall& c : _calls)
        if (c.transportId == transportId) out.append(c);
    return out;
}

void SimVehicle::reached(Call* call, Vehicle* v) {
    call->target = v;
    for (SimAdbCall& rec : _calls) {
        if (rec.id != call->id) continue;
        rec.vehicle = v ? v->serial() : QString();
        rec.vehicleKey = v ? v->key : QString();
        rec.transportId = v ? std::optional<qint64>(v->transportId) : std::nullopt;
    }
}

int SimVehicle::runningCalls() const {
    int n = 0;
    for (const Call* c : _live)
        if (!c->control) ++n;
    return n;
}

void SimVehicle::clearJournal() {
    if (_flash) _flash->clearJournal();
    _calls.clear();
    _frames.clear();
    _shellLines.clear();
    _shellCommands.clear();
    for (auto& v : _vehicles) v->ecu.clearJournal();
    for (Call* c : std::as_const(_live)) c->answeringLine = -1;
}

void SimVehicle::lineAnswered(Call* call) {
    if (call->answeringLine >= 0 && call->answeringLine < _shellLines.size() &&
        _shellLines[call->answeringLine].callId == call->id)
        _shellLines[call->answeringLine].answeredMs = nowMs();
    call->answeringLine = -1;
}

void SimVehicle::stopReadingInput(Call* call) {
    call->inputClosed = true;
    call->shellBuffer.clear();
    writeToCall(call, simwire::kCloseStdin, "1");
}

void SimVehicle::release(const QString& key, int exitCode) {
    const QList<Call*> live = _live;
    for (Call* c : live) {
        if (!c->hanging || (!key.isEmpty() && c->hangKey != key)) continue;
        c->hanging = false;
        if (c->interactive) {
            c->busy = false;
            lineAnswered(c);
            processShellInput(c);
        } else {
            finishCall(c, exitCode);
        }
    }
}

void SimVehicle::onNewCall() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        auto* call = new Call;
        call->id = _nextCallId++;
        call->socket = socket;
        _live.append(call);
        connect(socket, &QLocalSocket::readyRead, this, [this, call] { onCallData(call); });
        connect(socket, &QLocalSocket::disconnected, this, [this, call] {
            _live.removeAll(call);
            if (!call->control) {
                for (SimAdbCall& rec : _calls)
                    if (rec.id == call->id && !rec.endedMs) rec.endedMs = nowMs();
            }
            call->socket->deleteLater();
            call->finished = true;
            // Freed later: this may run inside a write of the very call.
            _dead.append(call);
            QTimer::singleShot(0, this, [this] { qDeleteAll(std::exchange(_dead, {})); });
            if (!call->control) emit callEnded(call->id);
        });
    }
}

void SimVehicle::writeToCall(Call* call, char type, const QByteArray& bytes) {
    if (call->finished || bytes.isEmpty()) return;
    call->socket->write(message(type, bytes));
    call->socket->flush();
}

void SimVehicle::finishCall(Call* call, int exitCode) {
    if (call->finished) return;
    call->finished = true;
    for (SimAdbCall& rec : _calls)
        if (rec.id == call->id) rec.exitCode = exitCode;
    call->socket->write(message(simwire::kExit, QByteArray::number(exitCode)));
    call->socket->flush();
}

void SimVehicle::onCallData(Call* call) {
    call->inbox += call->socket->readAll();
    while (call->inbox.size() >= 5) {
        const quint32 len = qFromLittleEndian<quint32>(call->inbox.constData() + 1);
        if (call->inbox.size() < 5 + qsizetype(len)) break;
        const char type = call->inbox[0];
        const QByteArray payload = call->inbox.mid(5, len);
        call->inbox.remove(0, 5 + len);
        SimAdbCall* rec = nullptr;
        for (SimAdbCall& r : _calls)
            if (r.id == call->id) rec = &r;
        if (type == simwire::kControl) {
            call->control = true;
            const Json request = Json::parse(payload.begin(), payload.end(), nullptr, false);
            const Json reply = control(request);
            call->socket->write(message(simwire::kControl,
                                        QByteArray::fromStdString(reply.dump(-1, ' ', false, Json::error_handler_t::replace))));
            call->socket->flush();
        } else if (type == simwire::kArgs && !call->started) {
            QList<QByteArray> parts = payload.split('\0');
            if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
            SimAdbCall r;
            r.id = call->id;
            r.pid = parts.isEmpty() ? 0 : parts.takeFirst().toLongLong();
            for (const QByteArray& p : parts) r.args.append(QString::fromUtf8(p));
            r.startedMs = nowMs();
            _calls.append(r);
            call->started = true;
            call->key = r.key();
            emit callStarted(call->id);
            startCall(call);
        } else if (type == simwire::kStdin) {
            if (rec) {
                rec->stdinData += payload;
                rec->stdinChunks.append({nowMs(), payload});
            }
            if (call->interactive) {
                if (call->inputClosed) continue;
                call->shellBuffer += payload;
                processShellInput(call);
            } else if (call->auth) {
                call->authBuffer += payload;
                if (call->authBuffer.contains('\n')) handleAuth(call);
            }
        } else if (type == simwire::kStdinClosed) {
            if (rec) rec->stdinClosedMs = nowMs();
            call->stdinClosed = true;
            if (call->interactive) processShellInput(call);
            else if (call->auth) handleAuth(call);
        }
        if (!_live.contains(call)) return;
    }
}

QByteArray SimVehicle::daemonNotice() {
    return "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";
}

void SimVehicle::restartServer() {
    _serverRunning = true;
    _nextTransportId = 1;
    for (Vehicle* v : std::as_const(_plugOrder)) {
        v->transportId = _nextTransportId++;
        if (v->vehicleSpec.unauthorizedUntilRestart && v->vehicleSpec.adbState == QLatin1String("unauthorized"))
            v->vehicleSpec.adbState = QStringLiteral("device");
    }
}

QByteArray SimVehicle::devicesOutput(bool longForm) const {
    QByteArray out = "List of devices attached\n";
    for (const Vehicle* v : _plugOrder) {
        const QString& serial = v->serial();
        if (!longForm) {
            out += (serial + "\t" + v->state() + "\n").toUtf8();
            continue;
        }
        QString line = QStringLiteral("%1 %2").arg(serial, -22).arg(v->state());
        if (!v->vehicleSpec.usb.isEmpty()) line += " " + v->vehicleSpec.usb;
        if (v->state() == QLatin1String("device")) {
            line += " product:" + v->vehicleSpec.product;
            line += " model:" + QString(v->vehicleSpec.model).replace(QLatin1Char(' '), QLatin1Char('_'));
            line += " device:" + v->vehicleSpec.device;
        }
        line += " transport_id:" + QString::number(v->transportId);
        out += (line + "\n").toUtf8();
    }
    out += "\n";
    return out;
}

void SimVehicle::runAnswer(Call* call, SimAdbAnswer answer) {
    auto shared = std::make_shared<const SimAdbAnswer>(std::move(answer));
    const int id = call->id;
    if (shared->delayMs > 0) {
        QTimer::singleShot(shared->delayMs, Qt::PreciseTimer, this, [this, id, shared] { deliverPiece(id, shared, 0); });
    } else {
        deliverPiece(id, shared, 0);
    }
}

void SimVehicle::deliverPiece(int id, std::shared_ptr<const SimAdbAnswer> answer, int piece) {
    Call* c = nullptr;
    for (Call* live : std::as_const(_live))
        if (live->id == id && !live->finished) c = live;
    if (!c) return;
    const Vehicle* v = c->target;
    const bool crlf = c->interactive && v && v->vehicleSpec.ptyEcho;
    for (; piece < answer->out.size(); ++piece) {
        writeToCall(c, simwire::kStdout, crlf ? toCrlf(answer->out[piece]) : answer->out[piece]);
        if (piece + 1 < answer->out.size() && answer->chunkGapMs > 0) {
            QTimer::singleShot(answer->chunkGapMs, Qt::PreciseTimer, this, [this, id, answer, piece] { deliverPiece(id, answer, piece + 1); });
            return;
        }
    }
    writeToCall(c, simwire::kStderr, answer->err);
    if (answer->closeInput) stopReadingInput(c);
    if (answer->hang) {
        c->hanging = true;
        c->hangKey = c->interactive ? QString() : c->key;
        return;
    }
    if (c->interactive) {
        c->busy = false;
        lineAnswered(c);
        processShellInput(c);
    } else {
        finishCall(c, answer->exitCode);
    }
}

void SimVehicle::startCall(Call* call) {
    SimAdbCall probe;
    for (const SimAdbCall& r : std::as_const(_calls))
        if (r.id == call->id) probe = r;
    const ParsedArgs p = parseArgs(probe.args);
    const QStringList& rest = p.rest;
    const QString command = rest.value(0);

    const bool isAuth = command == QLatin1String("shell") && rest.size() == 2 && rest[1] == QLatin1String("auth");
    std::optional<SimAdbAnswer> answer;
    if (answerHook) answer = answerHook(probe);
    if (!answer && !isAuth && !(command == QLatin1String("shell") && rest.size() == 1)) answer = answerFor(call->key);
    if (answer && !isAuth) {
        // A scripted answer still belongs to the vehicle it addresses, so an
        // unplug ends it as it ends the vehicle's own.
        reached(call, addressedVehicle(probe.args));
        runAnswer(call, *answer);
        return;
    }

    if (command == QLatin1String("devices")) {
        if (!_serverRunning) {
            writeToCall(call, simwire::kStderr, daemonNotice());
            restartServer();
        }
        writeToCall(call, simwire::kStdout, devicesOutput(rest.contains(QStringLiteral("-l"))));
        finishCall(call, 0);
        return;
    }
    if (command == QLatin1String("kill-server")) {
        _serverRunning = false;
        // The server goes with every stream it carried: the calls still
        // running, the forwards and the connections through them.
        for (Vehicle* v : QList<Vehicle*>(_plugOrder)) {
            v->forwards.clear();
            closeDealerOf(v);
            endCallsOf(v);
        }
        finishCall(call, 0);
        return;
    }
    if (command == QLatin1String("start-server")) {
        if (!_serverRunning) {
            writeToCall(call, simwire::kStderr, daemonNotice());
            restartServer();
        }
        finishCall(call, 0);
        return;
    }
    // The server's forwards, of every device: no device is selected.
    if (command == QLatin1String("forward") && rest.value(1) == QLatin1String("--list")) {
        QByteArray out;
        for (const Vehicle* each : std::as_const(_plugOrder))
            for (const QString& f : each->forwards) out += (each->serial() + " " + f + "\n").toUtf8();
        writeToCall(call, simwire::kStdout, out);
        finishCall(call, 0);
        return;
    }
    if (command == QLatin1String("forward") && rest.value(1) == QLatin1String("--remove-all")) {
        for (Vehicle* each : std::as_const(_plugOrder)) each->forwards.clear();
        finishCall(call, 0);
        return;
    }
    if (command == QLatin1String("version")) {
        writeToCall(call, simwire::kStdout, "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n");
        finishCall(call, 0);
        return;
    }
    if (command.isEmpty()) {
        writeToCall(call, simwire::kStderr, "adb: usage: no command specified\n");
        finishCall(call, 1);
        return;
    }

    if (!_serverRunning) {
        writeToCall(call, simwire::kStderr, daemonNotice());
        restartServer();
    }
    Vehicle* v = nullptr;
    if (p.serial) {
        QList<Vehicle*> named;
        for (Vehicle* plugged : std::as_const(_plugOrder))
            if (plugged->serial() == *p.serial) named << plugged;
        if (named.isEmpty()) {
            writeToCall(call, simwire::kStderr, ("adb: device '" + *p.serial + "' not found\n").toUtf8());
            finishCall(call, 1);
            return;
        }
        // Two connections under one serial: adb will not pick one.
        if (named.size() > 1) {
            writeToCall(call, simwire::kStderr, "adb: more than one device\n");
            finishCall(call, 1);
            return;
        }
        v = named.first();
    } else if (p.transportId) {
        for (Vehicle* plugged : std::as_const(_plugOrder))
            if (plugged->transportId == *p.transportId) v = plugged;
        if (!v) {
            writeToCall(call, simwire::kStderr,
                        ("adb: no device with transport id '" + QString::number(*p.transportId) + "'\n").toUtf8());
            finishCall(call, 1);
            return;
        }
    } else if (_plugOrder.isEmpty()) {
        writeToCall(call, simwire::kStderr, "adb: no devices/emulators found\n");
        finishCall(call, 1);
        return;
    } else if (_plugOrder.size() > 1) {
        writeToCall(call, simwire::kStderr, "adb: more than one device/emulator\n");
        finishCall(call, 1);
        return;
    } else {
        v = _plugOrder.first();
    }
    if (v->state() == QLatin1String("unauthorized")) {
        writeToCall(call, simwire::kStderr,
                    "adb: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
                    "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.\n");
        finishCall(call, 1);
        return;
    }
    if (v->state() == QLatin1String("offline")) {
        writeToCall(call, simwire::kStderr, "adb: device offline\n");
        finishCall(call, 1);
        return;
    }
    reached(call, v);
    const bool shellAllowed = !v->vehicleSpec.requiresAuth || v->authenticated;
    if (command == QLatin1String("push") && rest.size() == 3) {
        if (!shellAllowed) {
            // adbd refuses a sync session as it refuses a shell.
            writeToCall(call, simwire::kStderr, "adb: error: failed to get feature set: auth required\n");
            finishCall(call, 1);
            return;
        }
        flash().startPush(v->key, rest[1], rest[2], flashSink(call->id));
        return;
    }
    if (command == QLatin1String("shell") && rest.size() >= 2 && shellAllowed &&
        flash().handleShell(v->key, rest.mid(1).join(QLatin1Char(' ')), flashSink(call->id)))
        return;

    if (command == QLatin1String("shell")) {
        if (rest.size() == 1) {
            if (v->vehicleSpec.requiresAuth && !v->authenticated) {
                writeToCall(call, simwire::kStderr, "auth required\n");
                finishCall(call, 1);
                return;
            }
            call->interactive = true;
            processShellInput(call);
            return;
        }
        if (isAuth) {
            call->auth = true;
            return; // answered once the code line (or the end of input) arrives
        }
        QByteArray out, err;
        int code = 0;
        _shellTiming = {};
        runShellCommand(*v, rest.mid(1).join(QLatin1Char(' ')), out, err, code);
        answerShell(call, out, err, code);
        return;
    }
    if (command == QLatin1String("forward")) {
        if (rest.size() == 3) {
            // A local port forwards to one device: a new forward of it takes it over.
            const QString local = rest[1] + QLatin1Char(' ');
            for (Vehicle* each : std::as_const(_plugOrder))
                each->forwards.erase(std::remove_if(each->forwards.begin(), each->forwards.end(),
                                                    [&local](const QString& f) { return f.startsWith(local); }),
                                     each->forwards.end());
            v->forwards.append(rest[1] + " " + rest[2]);
            v->forwardedAt = _nextForward++;
        } else {
            writeToCall(call, simwire::kStderr, "adb: usage: adb forward LOCAL REMOTE\n");
            finishCall(call, 1);
            return;
        }
        finishCall(call, 0);
        return;
    }
    if (command == QLatin1String("reboot")) {
        finishCall(call, 0);
        rebootVehicle(v, -1);
        return;
    }
    if (command == QLatin1String("get-state")) {
        writeToCall(call, simwire::kStdout, (v->state() + "\n").toUtf8());
        finishCall(call, 0);
        return;
    }
    writeToCall(call, simwire::kStderr, ("adb: unknown command " + command + "\n").toUtf8());
    finishCall(call, 1);
}

bool SimVehicle::runShellCommand(Vehicle& v, const QString& commandLine, QByteArray& out, QByteArray& err, int& code) {
    code = 0;
    bool goOn = true;
    // "$(...)" and "`...`" outside single quotes run, as sh would run them.
    const simshell::Substitute substitute = [&](const QString& inner) {
        QByteArray subOut, subErr;
        int subCode = 0;
        goOn = runShellCommand(v, inner, subOut, subErr, subCode) && goOn;
        err += subErr;
        return QString::fromUtf8(subOut);
    };
    for (const simshell::Pipeline& pipeline : simshell::parse(commandLine, substitute)) {
        if (pipeline.before == QLatin1String("&&") && code != 0) continue;
        if (pipeline.before == QLatin1String("||") && code == 0) continue;
        const simshell::Command& first = pipeline.commands.first();
        if (pipeline.commands.size() == 1 && first.words == QStringList{QStringLiteral("exit")}) return false;
        for (const simshell::Command& c : pipeline.commands)
            _shellCommands.append(SimShellCommand{v.serial(), c.text, c.words, nowMs(), v.transportId});
        if (v.vehicleSpec.requiresAuth && !v.authenticated) {
            err += "auth required\n";
            code = 1;
            continue;
        }
        // A pipeline the vehicle knows as a whole ("top -n 1 -b | head -n 5").
        if (pipeline.commands.size() > 1 && v.vehicleSpec.shellOutputs.contains(pipeline.text)) {
            out += v.vehicleSpec.shellOutputs.value(pipeline.text);
            code = 0;
            continue;
        }
        for (qsizetype i = 0; i < pipeline.commands.size(); ++i) {
            const simshell::Command& c = pipeline.commands[i];
            QByteArray cOut, cErr;
            if (c.words.first() == QLatin1String("zuv_hardware_client")) {
                const SimEcuReply r = v.ecu.run(c.words.mid(1));
                cOut = r.out;
                code = r.exitCode;
                _shellTiming.delayMs += r.delayMs;
                _shellTiming.hang = _shellTiming.hang || r.hang;
            } else {
                // Exact texts first (they may hold quotes), else the plain words.
                QString text = c.text;
                if (c.quiet && text.endsWith(QLatin1String("2>/dev/null"))) text = text.chopped(11).trimmed();
                if (!v.vehicleSpec.shellOutputs.contains(text)) text = c.words.join(QLatin1Char(' '));
                runSimpleCommand(v, text, cOut, cErr, code);
            }
            if (!c.quiet) err += cErr;
            // What the commands before the last wrote went into the pipe.
            if (i + 1 == pipeline.commands.size()) out += cOut;
        }
    }
    return goOn;
}

void SimVehicle::answerShell(Call* call, QByteArray out, QByteArray err, int code) {
    const ShellTiming timing = std::exchange(_shellTiming, {});
    if (call->interactive) call->readLines += timing.readLines;
    if (timing.delayMs > 0 || timing.hang) {
        SimAdbAnswer a;
        a.out = {out};
        a.err = err;
        a.exitCode = code;
        a.delayMs = timing.delayMs;
        a.hang = timing.hang;
        if (call->interactive) call->busy = true;
        runAnswer(call, a);
        return;
    }
    const Vehicle* v = call->target;
    const bool crlf = call->interactive && v && v->vehicleSpec.ptyEcho;
    writeToCall(call, simwire::kStdout, crlf ? toCrlf(out) : out);
    writeToCall(call, simwire::kStderr, err);
    if (call->interactive) lineAnswered(call);
    else finishCall(call, code);
}

void SimVehicle::runSimpleCommand(Vehicle& v, const QString& command, QByteArray& out, QByteArray& err, int& code) {
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    const QString args = command.section(QLatin1Char(' '), 1);
    if (v.vehicleSpec.shellOutputs.contains(command)) {
        out += v.vehicleSpec.shellOutputs.value(command);
        code = 0;
    } else if (word == QLatin1String("echo")) {
        out += unquote(args).toUtf8() + "\n";
        code = 0;
    } else if (word == QLatin1String("printf")) {
        out += unescapePrintf(unquote(args));
        code = 0;
    } else if (word == QLatin1String("sleep")) {
        // The answer of the whole line comes that much later, as the shell
        // would end the line only after the sleep.
        bool ok = false;
        const double seconds = args.trimmed().toDouble(&ok);
        if (ok && seconds >= 0) {
            _shellTiming.delayMs += int(seconds * 1000);
            code = 0;
        } else {
            err += ("sleep: invalid number '" + args.trimmed() + "'\n").toUtf8();
            code = 1;
        }
    } else if (word == QLatin1String("read")) {
        // Takes the shell's next input line as its data.
        ++_shellTiming.readLines;
        code = 0;
    } else if (word == QLatin1String("true") || word == QLatin1String("sync") || word == QLatin1String(":")) {
        code = 0;
    } else if (word == QLatin1String("false")) {
        code = 1;
    } else if (word == QLatin1String("reboot")) {
        code = 0;
        Vehicle* self = &v;
        if (v.vehicleSpec.rebootCommand == QLatin1String("hang")) _shellTiming.hang = true;
        else if (v.vehicleSpec.rebootCommand != QLatin1String("ignore"))
            QTimer::singleShot(50, this, [this, self] { rebootVehicle(self, -1); });
    } else {
        err += ("/bin/sh: " + word + ": not found\n").toUtf8();
        code = 127;
    }
    // The erase script ends by restarting the vehicle, after its answer is out.
    if (word == kEraseScript && code == 0) {
        Vehicle* self = &v;
        QTimer::singleShot(50, this, [this, self] { rebootVehicle(self, -1); });
    }
}

void SimVehicle::processShellInput(Call* call) {
    while (!call->finished && !call->busy && !call->hanging) {
        const qsizetype nl = call->shellBuffer.indexOf('\n');
        if (nl < 0) break;
        QByteArray raw = call->shellBuffer.left(nl);
        call->shellBuffer.remove(0, nl + 1);
        if (raw.endsWith('\r')) raw.chop(1);
        // Read as data by the command before it, never run.
        if (call->readLines > 0) {
            --call->readLines;
            continue;
        }
        handleShellLine(call, QString::fromUtf8(raw));
    }
    if (call->stdinClosed && !call->busy && !call->hanging && !call->finished) finishCall(call, 0);
}

void SimVehicle::handleShellLine(Call* call, const QString& line) {
    Vehicle* v = call->target;
    if (!v) return;
    _shellLines.append(SimShellLine{call->id, line, nowMs(), std::nullopt});
    call->answeringLine = _shellLines.size() - 1;
    if (v->vehicleSpec.ptyEcho) writeToCall(call, simwire::kStdout, (line + "\r\n").toUtf8());
    std::optional<SimAdbAnswer> answer = answerFor("shell " + line.trimmed());
    if (answer) {
        call->busy = true;
        runAnswer(call, *answer);
        return;
    }
    QByteArray out, err;
    int code = 0;
    _shellTiming = {};
    const bool goOn = runShellCommand(*v, line, out, err, code);
    if (!goOn) {
        _shellTiming = {};
        writeToCall(call, simwire::kStdout, v->vehicleSpec.ptyEcho ? toCrlf(out) : out);
        writeToCall(call, simwire::kStderr, err);
        lineAnswered(call);
        finishCall(call, code);
        return;
    }
    answerShell(call, out, err, code);
}

void SimVehicle::handleAuth(Call* call) {
    if (call->authAnswered) return;
    Vehicle* v = call->target;
    if (!v) return;
    const qsizetype nl = call->authBuffer.indexOf('\n');
    if (nl < 0 && !call->stdinClosed) return;
    call->authAnswered = true;
    const QString code = QString::fromUtf8(nl < 0 ? call->authBuffer : call->authBuffer.left(nl)).trimmed();
    if (std::optional<SimAdbAnswer> answer = answerFor(call->key)) {
        runAnswer(call, *answer);
        return;
    }
    if (!v->vehicleSpec.hasAuthProgram) {
        writeToCall(call, simwire::kStderr, "sh: auth: command not found\n");
        finishCall(call, 127);
    } else if (v->authFailures >= v->vehicleSpec.maxAuthFailures) {
        writeToCall(call, simwire::kStdout, "auth failed: too many failures, please wait 60 seconds\n");
        finishCall(call, 1);
    } else if (code == v->vehicleSpec.authCode) {
        v->authenticated = true;
        v->authFailures = 0;
        writeToCall(call, simwire::kStdout, "auth success\n");
        finishCall(call, 0);
    } else {
        ++v->authFailures;
        writeToCall(call, simwire::kStdout, "auth failed: incorrect code\n");
        finishCall(call, 1);
    }
}

SimVehicle::Vehicle* SimVehicle::addressedVehicle(const QStringList& args) const {
    const ParsedArgs p = parseArgs(args);
    static const QStringList serverCommands{QStringLiteral("devices"), QStringLiteral("kill-server"),
                                            QStringLiteral("start-server"), QStringLiteral("version")};
    if (p.rest.isEmpty() || serverCommands.contains(p.rest.first())) return nullptr;
    QList<Vehicle*> fitting;
    for (Vehicle* v : _plugOrder) {
        if (p.serial ? v->serial() == *p.serial : p.transportId ? v->transportId == *p.transportId : true)
            fitting << v;
    }
    return fitting.size() == 1 ? fitting.first() : nullptr;
}

// adb ends every call of a device whose transport went, at once and with its
// own error: a shell (one-shot or kept open) with "error: closed" and 255, a
// copy with its read error and 1.
void SimVehicle::endCallsOf(Vehicle* v) {
    const QList<Call*> live = _live;
    for (Call* c : live) {
        if (c->control || c->finished || c->target != v) continue;
        if (c->key.startsWith(QLatin1String("push "))) {
            writeToCall(c, simwire::kStderr, "adb: error: failed to read copy response\n");
            finishCall(c, 1);
        } else {
            writeToCall(c, simwire::kStderr, "error: closed\n");
            finishCall(c, 255);
        }
    }
}

// ---------------------------------------------------------------- dealer side

void SimVehicle::setDealerAnswer(const QString& cmd, SimDealerAnswer answer) { _dealerAnswers.insert(cmd, std::move(answer)); }
void SimVehicle::clearDealerAnswers() { _dealerAnswers.clear(); }

SimVehicle::Vehicle* SimVehicle::dealerTarget(quint16 port) const {
    Vehicle* to = nullptr;
    for (Vehicle* v : _plugOrder) {
        if (v->port != port) continue;
        if (!dealerNeedsForward) to = v; // the one plugged last
        else if (!v->forwards.isEmpty() && (!to || v->forwardedAt > to->forwardedAt)) to = v;
    }
    return to && to->vehicleSpec.dealerService ? to : nullptr;
}

void SimVehicle::onDealerConnection(quint16 port) {
    QTcpServer* server = _ports.at(port);
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // As through adb: the port reaches the vehicle a forward names, while it is plugged.
        Vehicle* v = dealerTarget(port);
        if (!v) {
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* conn = new DealerConn{v, socket, {}};
        v->conns.append(conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, conn] { onDealerData(conn); });
        connect(socket, &QTcpSocket::disconnected, this, [conn] {
            conn->owner->conns.removeAll(conn);
            conn->socket->deleteLater();
            delete conn;
        });
        emit dealerConnected(v->serial());
    }
}

void SimVehicle::onDealerData(DealerConn* conn) {
    conn->buffer += conn->socket->readAll();
    qsizetype offset = 0;
    while (conn->buffer.size() - offset >= 4) {
        const quint32 n = qFromLittleEndian<quint32>(conn->buffer.constData() + offset);
        if (n == 0 || n > 1048576) {
            conn->socket->abort();
            return;
        }
        if (conn->buffer.size() - offset < 4 + qsizetype(n)) break;
        const QByteArray payload = conn->buffer.mid(offset + 4, n);
        offset += 4 + n;
        handleDealerMessage(conn, payload);
    }
    conn->buffer.remove(0, offset);
}

void SimVehicle::handleDealerMessage(DealerConn* conn, const QByteArray& payload) {
    const Json msg = Json::parse(payload.begin(), payload.end(), nullptr, false);
    Vehicle* v = conn->owner;
    _frames.append(SimDealerFrame{v->serial(), v->transportId, nowMs(), payload, msg.is_discarded() ? Json() : msg});
    emit dealerFrameReceived(v->serial(), payload);
    if (!msg.is_object()) return;
    const std::string cmd = msg.contains("cmd") && msg["cmd"].is_string() ? msg["cmd"].get<std::string>() : "";
    const Json seq = msg.contains("seq") ? msg["seq"] : Json(0);

    Json reply = Json::object();
    reply["cmd"] = cmd;
    reply["seq"] = seq;
    const QString qcmd = QString::fromStdString(cmd);
    const Json cmdData = msg.contains("data") ? msg["data"] : Json::object();
    std::optional<SimDealerAnswer> hooked = dealerHook ? dealerHook(qcmd, cmdData) : std::nullopt;
    if (auto it = _dealerAnswers.find(qcmd); hooked || it != _dealerAnswers.end()) {
        SimDealerAnswer a = hooked ? *hooked : it.value();
        if (!hooked && it->times > 0 && --it->times == 0) _dealerAnswers.erase(it);
        // Closed from the event loop: the connection's own read is still running.
        const auto dropLink = [this, v] {
            QTimer::singleShot(0, this, [this, v] { closeDealerOf(v); });
        };
        if (a.dropLink == SimDealerAnswer::DropLink::before) {
            dropLink();
            return;
        }
        if (a.fromStore || a.dropLink == SimDealerAnswer::DropLink::after) {
            const std::optional<SimSettingsReply> stored = v->settings.handle(cmd, cmdData);
            if (a.dropLink == SimDealerAnswer::DropLink::after) {
                dropLink();
                return;
            }
            if (a.noReply) return;
            SimSettingsReply r = stored.value_or(SimSettingsReply{});
            scheduleLater(v, r);
            if (!r.data.is_object()) r.data = Json::object();
            for (const auto& [k, val] : a.mergeData.items()) r.data[k] = val;
            for (const QString& k : std::as_const(a.dropKeys)) r.data.erase(k.toStdString());
            reply["code"] = a.codeAsText ? Json(std::to_string(r.code)) : Json(r.code);
            reply["msg"] = r.msg;
            reply["data"] = r.data;
            sendReply(conn, reply, a.delayMs > 0 ? a.delayMs : r.delayMs);
            return;
        }
        if (a.noReply) return;
        reply["code"] = a.codeAsText ? Json(std::to_string(a.code)) : Json(a.code);
        reply["msg"] = a.msg.toStdString();
        reply["data"] = a.data;
        sendReply(conn, reply, a.delayMs);
        return;
    }
    std::optional<SimSettingsReply> r = v->settings.handle(cmd, cmdData);
    if (!r) r = simdiagnostics::handle(v->vehicleSpec, cmd, cmdData);
    if (r) {
        reply["code"] = r->code;
        reply["msg"] = r->msg;
        reply["data"] = r->data;
        scheduleLater(v, *r);
        sendReply(conn, reply, r->delayMs);
        return;
    }
    Json data = Json::object();
    qint64 code = 0;
    std::string text = "success";
    if (cmd == "get_speed") {
        data["speed_ms"] = v->vehicleSpec.status.value("speed_ms", 0.0);
    } else if (cmd == "get_device_info") {
        data = v->vehicleSpec.deviceInfo;
    } else if (cmd == "get_public_device_info") {
        data = v->vehicleSpec.publicInfo;
    } else if (cmd == "disconnect_ble_connection") {
        v->vehicleSpec.status["ble_connected"] = 0;
    } else if (cmd == "get_timezone") {
        data = Json{{"timezone_name", "Asia/Shanghai"}, {"mode", 1}, {"timezone_offset", 28800}};
    } else if (cmd == "ping") {
        data = msg.value("data", Json::object());
    } else if (cmd.rfind("get_", 0) == 0 || cmd.rfind("set_", 0) == 0 || cmd.rfind("save_", 0) == 0 ||
               cmd.rfind("add_", 0) == 0 || cmd.rfind("update_", 0) == 0 || cmd.rfind("delete_", 0) == 0 ||
               cmd == "apply_apn" || cmd == "control_report_task") {
        // Commands of the settings and diagnostics tabs: accepted with empty data
        // unless a test gives an answer.
    } else {
        code = -1;
        text = "unknown command";
    }
    reply["code"] = code;
    reply["msg"] = text;
    reply["data"] = data;
    sendReply(conn, reply, 0);
}

void SimVehicle::sendReply(DealerConn* conn, const Json& reply, int delayMs) {
    const QByteArray bytes = frame(QByteArray::fromStdString(reply.dump()));
    Vehicle* v = conn->owner;
    if (v->hold) {
        v->held.append(bytes);
        return;
    }
    QPointer<QTcpSocket> socket = conn->socket;
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [socket, bytes] {
            if (socket) socket->write(bytes);
        });
    } else {
        socket->write(bytes);
    }
}

void SimVehicle::scheduleLater(Vehicle* v, const SimSettingsReply& reply) {
    for (const SimSettingsReply::Later& later : reply.later) {
        QTimer::singleShot(later.afterMs, Qt::PreciseTimer, this, [v, domain = reply.domain, apply = later.apply] {
            v->settings.applyLater(domain, apply);
        });
    }
}

void SimVehicle::syncStatus(Vehicle* v, bool push) {
    if (!v->vehicleSpec.status.is_object()) v->vehicleSpec.status = defaultStatus();
    bool changed = false;
    const Json fields = v->settings.statusFields();
    for (const auto& [k, val] : fields.items()) {
        if (v->vehicleSpec.status.contains(k) && v->vehicleSpec.status[k] == val) continue;
        v->vehicleSpec.status[k] = val;
        changed = true;
    }
    if (changed && push && v->plugged) pushStatusOf(v);
}

void SimVehicle::holdReplies(const QString& serial, bool hold) {
    if (Vehicle* v = findVehicle(serial)) v->hold = hold;
}

int SimVehicle::heldCount(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v ? int(v->held.size()) : 0;
}

void SimVehicle::releaseHeld(const QString& serial, bool reverse, int chunkSize, int gapMs) {
    Vehicle* v = findVehicle(serial);
    if (!v) return;
    QList<QByteArray> held = std::exchange(v->held, {});
    if (reverse) std::reverse(held.begin(), held.end());
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, held.join(), chunkSize, gapMs);
}

void SimVehicle::writeChunked(QPointer<QTcpSocket> socket, QByteArray bytes, int chunkSize, int gapMs) {
    if (!socket) return;
    if (chunkSize <= 0 || bytes.size() <= chunkSize) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    socket->write(bytes.left(chunkSize));
    socket->flush();
    QByteArray rest = bytes.mid(chunkSize);
    QTimer::singleShot(gapMs, Qt::PreciseTimer, this, [this, socket, rest, chunkSize, gapMs] { writeChunked(socket, rest, chunkSize, gapMs); });
}

void SimVehicle::dealerSendRaw(const QString& serial, const QByteArray& bytes, int chunkSize, int gapMs) {
    Vehicle* v = findVehicle(serial);
    if (!v) return;
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, bytes, chunkSize, gapMs);
}

void SimVehicle::pushStatus(const QString& serial, std::optional<Json> data) {
    if (Vehicle* v = findVehicle(serial)) pushStatusOf(v, std::move(data));
}

void SimVehicle::pushStatusOf(Vehicle* v, std::optional<Json> data) {
    if (!v->vehicleSpec.pushesStatus) return;
    const Json push = Json{{"cmd", "notify_status"}, {"data", data.value_or(v->vehicleSpec.status)}};
    const QByteArray bytes = frame(QByteArray::fromStdString(push.dump()));
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, bytes, 0, 0);
}

SimSettingsStore* SimVehicle::settings(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->settings : nullptr;
}

SimEcu* SimVehicle::ecu(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    return v ? &v->ecu : nullptr;
}

QList<SimShellCommand> SimVehicle::shellCommandsNamed(const QString& program) const {
    QList<SimShellCommand> out;
    for (const SimShellCommand& c : _shellCommands)
        if (c.words.value(0) == program) out.append(c);
    return out;
}

void SimVehicle::setStatus(const QString& serial, const Json& fields) {
    Vehicle* v = findVehicle(serial);
    if (!v) return;
    if (!v->vehicleSpec.status.is_object()) v->vehicleSpec.status = defaultStatus();
    for (const auto& [k, val] : fields.items()) v->vehicleSpec.status[k] = val;
    pushStatusOf(v);
}

void SimVehicle::dealerCloseMidFrame(const QString& serial) {
    Vehicle* v = findVehicle(serial);
    if (!v) return;
    for (DealerConn* c : std::as_const(v->conns)) {
        c->socket->write(lengthHeader(100) + QByteArray("{\"cmd\":\"no"));
        c->socket->flush();
        c->socket->disconnectFromHost();
    }
}

void SimVehicle::dealerCloseConnections(const QString& serial) {
    if (Vehicle* v = findVehicle(serial)) closeDealerOf(v);
}

void SimVehicle::closeDealerOf(Vehicle* v) {
    const QList<DealerConn*> conns = v->conns;
    for (DealerConn* c : conns) c->socket->disconnectFromHost();
}

int SimVehicle::dealerConnectionCount(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v ? int(v->conns.size()) : 0;
}

QList<SimDealerFrame> SimVehicle::dealerFramesWithCmd(const QString& cmd) const {
    QList<SimDealerFrame> out;
    for (const SimDealerFrame& f : _frames)
        if (f.message.is_object() && f.message.value("cmd", std::string()) == cmd.toStdString()) out.append(f);
    return out;
}

// ---------------------------------------------------------------- JSON control

Json SimVehicle::control(const Json& request) {
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
        return Json{{"ok", false}, {"error", "expected {\"op\": ...}"}};
    const std::string op = request["op"];
    QString serial = QString::fromStdString(request.value("serial", std::string("ZUV-SIM0001")));
    try {
        // One connection of twins under one serial: its transport id names it.
        if (request.contains("transport_id") && op != "plug") {
            serial = vehicleAt(request["transport_id"].get<qint64>());
            if (serial.isEmpty())
                return Json{{"ok", false}, {"error", "no device with transport id " + request["transport_id"].dump()}};
        }
        if (op == "plug") {
            // A vehicle plugged before comes back as itself: identity, code,
            // service. A twin is another vehicle under the same serial, plugged
            // beside it; its SN tells it apart.
            const bool twin = request.value("twin", false);
            SimVehicleSpec s;
            if (const SimVehicleSpec* known = vehicleSpec(serial)) s = *known;
            s.serial = serial;
            s.adbState = QString::fromStdString(request.value("state", s.adbState.toStdString()));
            s.requiresAuth = request.value("requires_auth", s.requiresAuth);
            s.authCode = QString::fromStdString(request.value("code", s.authCode.toStdString()));
            s.dealerPort = request.value("dealer_port", int(s.dealerPort));
            s.notifyIntervalMs = request.value("notify_interval_ms", s.notifyIntervalMs);
            s.dealerService = request.value("dealer_service", s.dealerService);
            s.pushesStatus = request.value("pushes_status", s.pushesStatus);
            // A vehicle whose dealer service reports an SN other than its adb serial.
            if (request.contains("sn")) {
                if (!s.deviceInfo.is_object()) s.deviceInfo = Json::object();
                s.deviceInfo["sn"] = request["sn"];
            }
            qint64 tid = 0;
            if (twin) {
                tid = plugTwin(s);
            } else {
                plug(s);
                tid = transportId(serial).value_or(0);
            }
            const QString key = vehicleAt(tid);
            return Json{{"ok", true}, {"dealer_port", dealerPort(key)}, {"transport_id", tid}, {"vehicle", key.toStdString()}};
        }
        if (op == "unplug") {
            unplug(serial);
        } else if (op == "vanish") {
            vanish(serial, request.value("ms", 1000));
        } else if (op == "reboot") {
            reboot(serial, request.value("ms", -1));
        } else if (op == "set_answer") {
            SimAdbAnswer a;
            a.out = {QByteArray::fromStdString(request.value("out", std::string()))};
            a.err = QByteArray::fromStdString(request.value("err", std::string()));
            a.exitCode = request.value("code", 0);
            a.delayMs = request.value("delay_ms", 0);
            a.hang = request.value("hang", false);
            a.closeInput = request.value("close_input", false);
            a.times = request.value("times", -1);
            setAnswer(QString::fromStdString(request.at("key").get<std::string>()), a);
        } else if (op == "clear_answers") {
            clearAnswers();
            clearDealerAnswers();
        } else if (op == "release") {
            release(QString::fromStdString(request.value("key", std::string())), request.value("code", 0));
        } else if (op == "push_status") {
            pushStatus(serial, request.contains("data") ? std::optional<Json>(request["data"]) : std::nullopt);
        } else if (op == "set_dealer_answer") {
            SimDealerAnswer a;
            a.code = request.value("code", 0);
            a.msg = QString::fromStdString(request.value("msg", std::string("success")));
            a.data = request.value("data", Json::object());
            a.codeAsText = request.value("code_as_text", false);
            a.noReply = request.value("no_reply", false);
            a.delayMs = request.value("delay_ms", 0);
            a.times = request.value("times", -1);
            a.fromStore = request.value("from_store", false);
            a.mergeData = request.value("merge_data", Json::object());
            for (const Json& k : request.value("drop_keys", Json::array())) a.dropKeys << QString::fromStdString(k.get<std::string>());
            const std::string drop = request.value("drop_link", std::string());
            if (drop == "before") a.dropLink = SimDealerAnswer::DropLink::before;
            else if (drop == "after") a.dropLink = SimDealerAnswer::DropLink::after;
            else if (!drop.empty()) return Json{{"ok", false}, {"error", "drop_link is before or after"}};
            setDealerAnswer(QString::fromStdString(request.at("cmd").get<std::string>()), a);
        } else if (op == "dealer_send_raw") {
            // Any bytes, bad frames included, in chunk_size pieces gap_ms apart.
            const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(request.value("hex", std::string())));
            dealerSendRaw(serial, bytes, request.value("chunk_size", 0), request.value("gap_ms", 0));
        } else if (op == "dealer_close_mid_frame") {
            dealerCloseMidFrame(serial);
        } else if (op == "dealer_close") {
            dealerCloseConnections(serial);
        } else if (op == "hold_replies") {
            holdReplies(serial, request.value("hold", true));
        } else if (op == "release_held") {
            releaseHeld(serial, request.value("reverse", false), request.value("chunk_size", 0), request.value("gap_ms", 0));
        } else if (op == "journal") {
            Json calls = Json::array();
            for (const SimAdbCall& c : std::as_const(_calls)) {
                Json args = Json::array();
                for (const QString& a : c.args) args.push_back(a.toStdString());
                calls.push_back(Json{{"id", c.id},
                                     {"pid", c.pid},
                                     {"args", args},
                                     {"started_ms", c.startedMs},
                                     {"stdin", c.stdinData.toStdString()},
                                     {"stdin_closed_ms", c.stdinClosedMs ? Json(*c.stdinClosedMs) : Json()},
                                     {"ended_ms", c.endedMs ? Json(*c.endedMs) : Json()},
                                     {"exit_code", c.exitCode ? Json(*c.exitCode) : Json()},
                                     {"vehicle", c.vehicle.toStdString()},
                                     {"vehicle_key", c.vehicleKey.toStdString()},
                                     {"transport_id", c.transportId ? Json(*c.transportId) : Json()}});
            }
            Json frames = Json::array();
            for (const SimDealerFrame& f : std::as_const(_frames))
                frames.push_back(Json{{"serial", f.serial.toStdString()}, {"transport_id", f.transportId}, {"time_ms", f.timeMs},
                                      {"payload", f.payload.toStdString()}});
            Json lines = Json::array();
            for (const SimShellLine& l : std::as_const(_shellLines))
                lines.push_back(Json{{"call_id", l.callId}, {"line", l.line.toStdString()}, {"taken_ms", l.takenMs},
                                     {"answered_ms", l.answeredMs ? Json(*l.answeredMs) : Json()}});
            Json commands = Json::array();
            for (const SimShellCommand& c : std::as_const(_shellCommands)) {
                Json words = Json::array();
                for (const QString& w : c.words) words.push_back(w.toStdString());
                commands.push_back(Json{{"serial", c.serial.toStdString()}, {"transport_id", c.transportId}, {"text", c.text.toStdString()},
                                        {"words", words}, {"time_ms", c.timeMs}});
            }
            return Json{{"ok", true},          {"now_ms", nowMs()},     {"calls", calls},
                        {"dealer_frames", frames}, {"shell_lines", lines}, {"shell_commands", commands}};
        } else if (op == "status") {
            Json vehicles = Json::array();
            for (const auto& v : _vehicles)
                vehicles.push_back(Json{{"serial", v->serial().toStdString()},
                                        {"vehicle", v->key.toStdString()},
                                        {"sn", snOf(v->vehicleSpec).toStdString()},
                                        {"plugged", v->plugged},
                                        {"state", v->vehicleSpec.adbState.toStdString()},
                                        {"transport_id", v->transportId},
                                        {"authenticated", v->authenticated},
                                        {"forwarded", !v->forwards.isEmpty()},
                                        {"dealer_port", v->port}});
            return Json{{"ok", true}, {"vehicles", vehicles}};
        } else if (op == "clear_journal") {
            clearJournal();
        } else if (op == "settings") {
            SimSettingsStore* store = settings(serial);
            if (!store) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            return Json{{"ok", true}, {"settings", store->snapshot()}};
        } else if (op == "set_settings") {
            SimSettingsStore* store = settings(serial);
            if (!store) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            store->preset(request.at("domain").get<std::string>(), request.at("values"));
        } else if (op == "set_active_faults" || op == "set_fault_history") {
            SimVehicleSpec* v = vehicleSpec(serial);
            if (!v) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            const Json list = request.value(op == "set_active_faults" ? "faults" : "records", Json::array());
            if (!list.is_array()) return Json{{"ok", false}, {"error", "expected a list"}};
            (op == "set_active_faults" ? v->activeFaults : v->faultHistory) = list;
        } else if (op == "generate_fault_history") {
            SimVehicleSpec* v = vehicleSpec(serial);
            if (!v) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            const Json count = request.value("count", Json(0));
            if (!count.is_number_integer() || count.get<qint64>() < 0 || count.get<qint64>() > 1000000)
                return Json{{"ok", false}, {"error", "count: 0 to 1000000 records"}};
            v->faultHistory = simdiagnostics::generatedFaultHistory(count.get<int>(), QDateTime::currentSecsSinceEpoch());
        } else if (op == "set_status") {
            if (!findVehicle(serial)) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            setStatus(serial, request.value("data", Json::object()));
        } else if (op == "reboot_variant") {
            // away_ms: a number or "never"; the keys left out keep their value.
            SimVehicleSpec* v = vehicleSpec(serial);
            if (!v) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            if (request.contains("away_ms"))
                v->rebootMs = request["away_ms"].is_string() ? -1 : request["away_ms"].get<int>();
            v->rebootOfflineMs = request.value("offline_ms", v->rebootOfflineMs);
            if (request.contains("return_serial"))
                v->rebootReturnSerial = request["return_serial"].is_string()
                                            ? std::optional<QString>(QString::fromStdString(request["return_serial"]))
                                            : std::nullopt;
            v->rebootGainsDealerService = request.value("gains_dealer_service", v->rebootGainsDealerService);
            v->rebootCommand = QString::fromStdString(request.value("command", v->rebootCommand.toStdString()));
        } else if (op == "pending_firmware") {
            SimVehicleSpec* v = vehicleSpec(serial);
            if (!v) return Json{{"ok", false}, {"error", "no vehicle " + serial.toStdString()}};
            v->pendingFirmwareVersion = QString::fromStdString(request.value("version", std::string()));
        } else if (SimEcu* e = ecu(serial); e && op.rfind("ecu_", 0) == 0) {
            if (std::optional<Json> reply = e->control(op, request)) return *reply;
            return Json{{"ok", false}, {"error", "unknown op " + op}};
        } else if (std::optional<Json> flashed = flash().control(op, serial, request)) {
            return *flashed;
        } else if (SimSettingsStore* store = settings(serial); store && store->control(op, request)) {
            // a settings domain's own op, done
        } else {
            return Json{{"ok", false}, {"error", "unknown op " + op}};
        }
    } catch (const std::exception& e) {
        return Json{{"ok", false}, {"error", e.what()}};
    }
    return Json{{"ok", true}};
}
