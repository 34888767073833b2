// The simulated vehicle's frame: its socket for the adb stand-in, the wire
// of one call (arguments in; output, exit code and a scripted answer out) and
// the journal. The registry, the adb commands, the shell, the dealer service
// and the JSON control each have a file of their own.
#include "SimVehicle.h"

#include "SimVehicleParts.h"
#include "SimWire.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace simvehicle {

// Options count only before the first word that is not one, so "-s A -t 3 shell ls -l" gives
// serial A, transport 3 and rest {shell, ls, -l}. A value option in last place has no value to
// take; it and any unknown option end the loop and stay at the head of rest.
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

// Builds the unit that onCallData takes apart: a type byte, the payload size as four little-endian
// bytes, then the payload. An exit code of 0 thus travels as six bytes: type, 01 00 00 00, '0'.
QByteArray message(char type, const QByteArray& payload) {
    QByteArray m(1, type);
    char len[4];
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), len);
    m.append(len, 4);
    m.append(payload);
    return m;
}

// Existing "\r\n" pairs are folded to "\n" first; otherwise the second replacement would turn them
// into "\r\r\n".
QByteArray toCrlf(QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

QString snOf(const SimVehicleSpec& vehicle) {
    // The contains check has to come before the lookup, because operator[] on a const JSON object
    // must not be given a missing key. A "sn" that is not a string falls back to the serial.
    if (vehicle.deviceInfo.is_object() && vehicle.deviceInfo.contains("sn") && vehicle.deviceInfo["sn"].is_string())
        return QString::fromStdString(vehicle.deviceInfo["sn"].get<std::string>());
    return vehicle.serial;
}

} // namespace simvehicle

using simvehicle::message;
using simvehicle::parseArgs;
using simvehicle::toCrlf;

// Because parseArgs sets the device option aside, "-s A shell ls" and "shell ls" have the same
// key, and one scripted answer serves both.
QString SimAdbCall::key() const { return parseArgs(args).rest.join(QLatin1Char(' ')); }

SimVehicle::SimVehicle(QString socketPath, QObject* parent) : QObject(parent), _socketPath(std::move(socketPath)) {
    _clock.start();
    if (_socketPath.isEmpty()) {
        _tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/simveh-XXXXXX");
        _socketPath = _tempDir->filePath(QStringLiteral("adb.sock"));
    }
    // A socket file left behind by a process that crashed would make listen fail.
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer(this);
    // Access options take effect only when set before listen.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) qWarning("sim vehicle: cannot listen on %s", qPrintable(_socketPath));
    connect(_server, &QLocalServer::newConnection, this, &SimVehicle::onNewCall);
    qputenv(simwire::kSocketEnv, _socketPath.toLocal8Bit());
}

SimVehicle::~SimVehicle() {
    for (Call* c : std::as_const(_live)) {
        // Disconnected first, because abort emits disconnected, and that handler would change
        // _live under this loop and queue the call in _dead, to be deleted a second time.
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
    // Another SimVehicle made later may have put its own path in the variable; it is removed only
    // while it still names this one.
    if (qgetenv(simwire::kSocketEnv) == _socketPath.toLocal8Bit()) qunsetenv(simwire::kSocketEnv);
}

SimFlash& SimVehicle::flash() {
    if (!_flash) _flash = std::make_unique<SimFlash>(*this);
    return *_flash;
}

SimFlash::Sink SimVehicle::flashSink(int id) {
    // The sink holds the call's id and looks the call up at each use, since the firmware side may
    // answer after the call has ended and been freed. Output or an exit code for a finished call
    // is then dropped, and the third function tells the firmware side that nobody is listening.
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
    // Zero and negative pids address process groups in kill, so they are turned away first. Signal
    // 0 sends nothing and only tests whether the process can be signalled; one that belongs to
    // another user fails here and counts as not alive.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // A zombie still accepts signal 0, so the state letter decides. The program name in
    // parentheses may itself hold blanks and ")", hence the last ")": in "42 (a) b) Z 1" the state
    // is two characters after it. A line too short to hold a state counts as alive.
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

// The size goes out in little-endian order whatever the host's own: 300 becomes 2C 01 00 00.
// Unlike message(), a dealer frame has no type byte before it.
QByteArray SimVehicle::lengthHeader(quint32 n) {
    char len[4];
    qToLittleEndian<quint32>(n, len);
    return QByteArray(len, 4);
}

QByteArray SimVehicle::frame(const QByteArray& payload) {
    return lengthHeader(static_cast<quint32>(payload.size())) + payload;
}

// ---------------------------------------------------------------- journal

void SimVehicle::setAnswer(const QString& key, SimAdbAnswer answer) { _answers.insert(key, std::move(answer)); }
void SimVehicle::clearAnswers() { _answers.clear(); }

std::optional<SimAdbAnswer> SimVehicle::answerFor(const QString& key) {
    auto it = _answers.find(key);
    if (it == _answers.end()) return std::nullopt;
    // Copied before the entry may be erased below.
    SimAdbAnswer a = it.value();
    // With times 2, the first use leaves 1 and the second reaches 0 and removes the entry. A count
    // that starts at zero or below is never lowered, so that answer stays until clearAnswers or a
    // new setAnswer.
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
    // A name that is some known vehicle's key, plugged or not, is matched as a key only; any other
    // name is matched against the serial journaled with each call.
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
        // Serial, key and transport id are copied into the record, so a later replug under a new
        // id leaves the journal as it was. A null vehicle clears all three.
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
    // Running calls go on, but the line they were answering is gone from the journal, so its
    // position must not be used again. Their call records are gone too, which is why onCallData
    // checks for a missing one.
    for (Call* c : std::as_const(_live)) c->answeringLine = -1;
}

QList<SimShellCommand> SimVehicle::shellCommandsNamed(const QString& program) const {
    QList<SimShellCommand> out;
    for (const SimShellCommand& c : _shellCommands)
        if (c.words.value(0) == program) out.append(c);
    return out;
}

// ---------------------------------------------------------------- wire

void SimVehicle::release(const QString& key, int exitCode) {
    // Works on a copy, since finishing a call or running further shell lines can change _live
    // during the loop.
    const QList<Call*> live = _live;
    for (Call* c : live) {
        if (!c->hanging || (!key.isEmpty() && c->hangKey != key)) continue;
        c->hanging = false;
        if (c->interactive) {
            // A persistent shell does not end on release: its line is marked answered and the
            // lines that queued up meanwhile are run. busy must be cleared before that, and
            // exitCode is not used here.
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
            // Makes later writeToCall and finishCall on this call do nothing until it is freed.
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
    // The socket may deliver messages cut anywhere or several at once, so complete ones are taken
    // off in a loop and the remainder waits. With 8 bytes in the inbox and a length of 4, 9 are
    // needed and the loop stops.
    while (call->inbox.size() >= 5) {
        const quint32 len = qFromLittleEndian<quint32>(call->inbox.constData() + 1);
        if (call->inbox.size() < 5 + qsizetype(len)) break;
        const char type = call->inbox[0];
        const QByteArray payload = call->inbox.mid(5, len);
        call->inbox.remove(0, 5 + len);
        // Looked up anew for each message, as appending to _calls or clearing the journal makes an
        // earlier pointer invalid.
        SimAdbCall* rec = nullptr;
        for (SimAdbCall& r : _calls)
            if (r.id == call->id) rec = &r;
        if (type == simwire::kControl) {
            call->control = true;
            // Without exceptions, malformed JSON gives a discarded value, which control() receives
            // like any other request. On the way back, invalid UTF-8 is replaced instead of making
            // dump throw.
            const Json request = Json::parse(payload.begin(), payload.end(), nullptr, false);
            const Json reply = control(request);
            call->socket->write(message(simwire::kControl,
                                        QByteArray::fromStdString(reply.dump(-1, ' ', false, Json::error_handler_t::replace))));
            call->socket->flush();
        } else if (type == simwire::kArgs && !call->started) {
            QList<QByteArray> parts = payload.split('\0');
            // The text after the final NUL is an empty part and not an argument. Only one is
            // removed, so "42\0shell\0\0" still yields pid 42 and the arguments "shell" and "".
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
                // Input after the shell stopped reading is still journaled above but never reaches
                // the shell.
                if (call->inputClosed) continue;
                call->shellBuffer += payload;
                processShellInput(call);
            } else if (call->auth) {
                call->authBuffer += payload;
                // The code may arrive in pieces, so handleAuth waits for a whole line or, further
                // down, for the end of input.
                if (call->authBuffer.contains('\n')) handleAuth(call);
            }
        } else if (type == simwire::kStdinClosed) {
            if (rec) rec->stdinClosedMs = nowMs();
            call->stdinClosed = true;
            if (call->interactive) processShellInput(call);
            else if (call->auth) handleAuth(call);
        }
        // Handling a message can end the connection. The call is then out of _live but not yet
        // freed, so the loop can stop here without touching freed memory.
        if (!_live.contains(call)) return;
    }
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
    // Resumes at piece. With three pieces and a gap of 50 ms they go out at 0, 50 and 100 ms, and
    // the error text and the ending follow the last one at once. Without a gap all are written in
    // one pass.
    for (; piece < answer->out.size(); ++piece) {
        writeToCall(c, simwire::kStdout, crlf ? toCrlf(answer->out[piece]) : answer->out[piece]);
        if (piece + 1 < answer->out.size() && answer->chunkGapMs > 0) {
            QTimer::singleShot(answer->chunkGapMs, Qt::PreciseTimer, this, [this, id, answer, piece] { deliverPiece(id, answer, piece + 1); });
            return;
        }
    }
    writeToCall(c, simwire::kStderr, answer->err);
    // Comes before the hang check so that an answer can both close its input and keep running.
    if (answer->closeInput) stopReadingInput(c);
    if (answer->hang) {
        c->hanging = true;
        // A persistent shell hangs without a key, so release() with a key passes it over and only
        // a release of all wakes it.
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
