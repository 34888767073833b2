// The dealer service of each vehicle: its TCP port (reached through an adb
// forward, as on the bench), the frames it reads, its answers (a test's hook,
// a scripted answer, the settings and diagnostics domains, the built-in
// commands, tried in that order), its status pushes and its faults.
#include "SimVehicle.h"

#include "SimDiagnostics.h"
#include "SimVehicleParts.h"

#include <QTcpServer>
#include <QtEndian>
#include <algorithm>
#include <map>

// Keyed by the command alone, so it answers on whichever vehicle receives that command, until
// takeDealerAnswer has used it up or the answers are cleared.
void SimVehicle::setDealerAnswer(const QString& cmd, SimDealerAnswer answer) {
    _dealerAnswers.insert(cmd, std::move(answer));
}
void SimVehicle::clearDealerAnswers() { _dealerAnswers.clear(); }

// Chooses among the vehicles that share a port. When a forward is needed, only vehicles that have
// one count, and the latest wins: with forwardedAt 3 and 5, the one with 5.
SimVehicle::Vehicle* SimVehicle::dealerTarget(quint16 port) const {
    Vehicle* to = nullptr;
    for (Vehicle* v : _plugOrder) {
        if (v->port != port) continue;
        if (!dealerNeedsForward) to = v; // the one plugged last
        else if (!v->forwards.isEmpty() && (!to || v->forwardedAt > to->forwardedAt)) to = v;
    }
    // The service is checked after the choice, so a chosen vehicle without it gives null and the
    // port does not pass to another vehicle.
    return to && to->vehicleSpec.dealerService ? to : nullptr;
}

void SimVehicle::onDealerConnection(quint16 port) {
    QTcpServer* server = _ports.at(port);
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // As through adb: the port reaches the vehicle a forward names, while it is plugged.
        Vehicle* v = dealerTarget(port);
        if (!v) {
            // The client sees its connection accepted and then closed, not refused.
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        // Turns off the delay that merges small writes, so short frames and the timed pieces of
        // writeChunked go out promptly.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* conn = new DealerConn{v, socket, {}};
        v->conns.append(conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, conn] { onDealerData(conn); });
        connect(socket, &QTcpSocket::disconnected, this, [conn] {
            // The connection object lives until this handler deletes it. It leaves its owner's
            // list first, so no later loop finds a dead pointer, and the socket is deleted later
            // because it is still emitting this signal.
            conn->owner->conns.removeAll(conn);
            conn->socket->deleteLater();
            delete conn;
        });
        emit dealerConnected(v->serial());
    }
}

// Cuts the byte stream into frames, each a four-byte little-endian length and that many bytes.
// With two frames of length 10 and 20 bytes received, the first 14 are handled and the other 6
// wait in the buffer for the next read.
void SimVehicle::onDealerData(DealerConn* conn) {
    conn->buffer += conn->socket->readAll();
    qsizetype offset = 0;
    while (conn->buffer.size() - offset >= 4) {
        const quint32 n = qFromLittleEndian<quint32>(conn->buffer.constData() + offset);
        // Once a length is out of range the start of the next frame is unknown, so the link is
        // cut. The return must follow at once: abort can run the disconnected handler, which
        // deletes conn.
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
    // Recorded before the content is judged, so tests can also see frames that get no reply. Bytes
    // that are not JSON are kept as the payload, with a null message.
    _frames.append(SimDealerFrame{v->serial(), v->transportId, nowMs(), payload, msg.is_discarded() ? Json() : msg});
    emit dealerFrameReceived(v->serial(), payload);
    if (!msg.is_object()) return;
    const std::string cmd = msg.contains("cmd") && msg["cmd"].is_string() ? msg["cmd"].get<std::string>() : "";
    // Echoed as it came, whatever its type, so the client can match the reply to its request. A
    // missing cmd becomes empty text and a missing seq becomes 0.
    const Json seq = msg.contains("seq") ? msg["seq"] : Json(0);

    Json reply = Json::object();
    reply["cmd"] = cmd;
    reply["seq"] = seq;
    const QString qcmd = QString::fromStdString(cmd);
    const Json cmdData = msg.contains("data") ? msg["data"] : Json::object();
    // Tried in this order: the test's hook, its scripted answer, the settings
    // and diagnostics domains, the service's own commands.
    std::optional<SimDealerAnswer> scripted = dealerHook ? dealerHook(qcmd, cmdData) : std::nullopt;
    // Asked only when the hook gave nothing, because taking an answer uses up one of its limited
    // turns.
    if (!scripted) scripted = takeDealerAnswer(qcmd);
    if (scripted) {
        answerScripted(conn, std::move(reply), cmd, cmdData, *scripted);
        return;
    }
    // On false the reply is unchanged and still holds just cmd and seq for the built-in commands.
    if (answerFromDomains(conn, reply, cmd, cmdData)) return;
    answerBuiltIn(conn, std::move(reply), cmd, cmdData);
}

// Returns a copy, since the entry may be erased here. With times at 2 it answers twice and is then
// gone; at 0 or below it stays until cleared.
std::optional<SimDealerAnswer> SimVehicle::takeDealerAnswer(const QString& cmd) {
    auto it = _dealerAnswers.find(cmd);
    if (it == _dealerAnswers.end()) return std::nullopt;
    SimDealerAnswer a = it.value();
    if (it->times > 0 && --it->times == 0) _dealerAnswers.erase(it);
    return a;
}

void SimVehicle::answerScripted(DealerConn* conn, Json reply, const std::string& cmd, const Json& data,
                                const SimDealerAnswer& a) {
    Vehicle* v = conn->owner;
    // Closed from the event loop: the connection's own read is still running.
    const auto dropLink = [this, v] { QTimer::singleShot(0, this, [this, v] { closeDealerOf(v); }); };
    // Dropped before the settings see the command, so it has no effect. With "after", the settings
    // handle it first and the client loses the link without learning the result.
    if (a.dropLink == SimDealerAnswer::DropLink::before) {
        dropLink();
        return;
    }
    if (a.fromStore || a.dropLink == SimDealerAnswer::DropLink::after) {
        const std::optional<SimSettingsReply> stored = v->settings.handle(cmd, data);
        if (a.dropLink == SimDealerAnswer::DropLink::after) {
            dropLink();
            return;
        }
        // The settings have already handled the command, so its effect stays although the client
        // hears nothing.
        if (a.noReply) return;
        SimSettingsReply r = stored.value_or(SimSettingsReply{});
        scheduleLater(v, r);
        if (!r.data.is_object()) r.data = Json::object();
        // Merged first and dropped second, so a key named in both is missing from the reply.
        for (const auto& [k, val] : a.mergeData.items()) r.data[k] = val;
        for (const QString& k : std::as_const(a.dropKeys)) r.data.erase(k.toStdString());
        reply["code"] = a.codeAsText ? Json(std::to_string(r.code)) : Json(r.code);
        reply["msg"] = r.msg;
        reply["data"] = r.data;
        // A positive delay in the scripted answer wins; otherwise the delay the settings gave is
        // used.
        sendReply(conn, reply, a.delayMs > 0 ? a.delayMs : r.delayMs);
        return;
    }
    if (a.noReply) return;
    reply["code"] = a.codeAsText ? Json(std::to_string(a.code)) : Json(a.code);
    reply["msg"] = a.msg.toStdString();
    reply["data"] = a.data;
    sendReply(conn, reply, a.delayMs);
}

// Diagnostics are asked only when the settings do not know the command. False means neither did,
// and nothing has been sent.
bool SimVehicle::answerFromDomains(DealerConn* conn, Json& reply, const std::string& cmd, const Json& data) {
    Vehicle* v = conn->owner;
    std::optional<SimSettingsReply> r = v->settings.handle(cmd, data);
    if (!r) r = simdiagnostics::handle(v->vehicleSpec, cmd, data);
    if (!r) return false;
    reply["code"] = r->code;
    reply["msg"] = r->msg;
    reply["data"] = r->data;
    scheduleLater(v, *r);
    sendReply(conn, reply, r->delayMs);
    return true;
}

void SimVehicle::answerBuiltIn(DealerConn* conn, Json reply, const std::string& cmd, const Json& data) {
    // The service's own commands, each giving its reply's data.
    using BuiltIn = Json (*)(SimVehicleSpec& vehicle, const Json& data);
    static const std::map<std::string, BuiltIn> builtIns{
        {"get_speed",
         [](SimVehicleSpec& vehicle, const Json&) {
             Json speed = Json::object();
             speed["speed_ms"] = vehicle.status.value("speed_ms", 0.0);
             return speed;
         }},
        {"get_device_info", [](SimVehicleSpec& vehicle, const Json&) { return vehicle.deviceInfo; }},
        {"get_public_device_info", [](SimVehicleSpec& vehicle, const Json&) { return vehicle.publicInfo; }},
        {"disconnect_ble_connection",
         [](SimVehicleSpec& vehicle, const Json&) {
             // Changes the stored status without pushing it; the next push of the full status
             // carries it.
             vehicle.status["ble_connected"] = 0;
             return Json::object();
         }},
        {"get_timezone",
         [](SimVehicleSpec&, const Json&) {
             return Json{{"timezone_name", "Asia/Shanghai"}, {"mode", 1}, {"timezone_offset", 28800}};
         }},
        {"ping", [](SimVehicleSpec&, const Json& data) { return data; }},
    };
    // Commands of the settings and diagnostics tabs: accepted with empty data
    // unless a test gives an answer.
    const auto acceptedAsIs = [&cmd] {
        // rfind from position 0 can match only at the start, so "set_x" is accepted and "reset_x"
        // is not.
        for (const char* prefix : {"get_", "set_", "save_", "add_", "update_", "delete_"})
            if (cmd.rfind(prefix, 0) == 0) return true;
        return cmd == "apply_apn" || cmd == "control_report_task";
    };
    Json replyData = Json::object();
    qint64 code = 0;
    std::string text = "success";
    // The table comes first, so "get_speed" gives its real data and is not accepted as an empty
    // "get_" command.
    if (const auto it = builtIns.find(cmd); it != builtIns.end()) {
        replyData = it->second(conn->owner->vehicleSpec, data);
    } else if (!acceptedAsIs()) {
        code = -1;
        text = "unknown command";
    }
    reply["code"] = code;
    reply["msg"] = text;
    reply["data"] = replyData;
    sendReply(conn, reply, 0);
}

void SimVehicle::sendReply(DealerConn* conn, const Json& reply, int delayMs) {
    const QByteArray bytes = frame(QByteArray::fromStdString(reply.dump()));
    Vehicle* v = conn->owner;
    // A held reply is queued for the vehicle, not the connection, and its delay is ignored. It
    // waits for releaseHeld.
    if (v->hold) {
        v->held.append(bytes);
        return;
    }
    // The socket may be deleted during the delay. The guarded pointer is then null and the reply
    // is dropped, while conn itself is not captured because it would be gone too.
    QPointer<QTcpSocket> socket = conn->socket;
    if (delayMs > 0) {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [socket, bytes] {
            if (socket) socket->write(bytes);
        });
    } else {
        socket->write(bytes);
    }
}

// The times run from the handling of the command, not from the reply. With a reply delay of 200
// and afterMs at 100, the change is applied before the client gets its answer.
void SimVehicle::scheduleLater(Vehicle* v, const SimSettingsReply& reply) {
    for (const SimSettingsReply::Later& later : reply.later) {
        QTimer::singleShot(later.afterMs, Qt::PreciseTimer, this,
                           [v, domain = reply.domain, apply = later.apply] { v->settings.applyLater(domain, apply); });
    }
}

// Copies the settings' fields into the status and pushes at most once, after the last field. Equal
// values are skipped, so a call that changes nothing sends nothing.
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

// Turning the hold off does not send what is already queued, and releaseHeld does not turn it off,
// so a test that wants both calls both.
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
    // Reverses the order of the replies, not their bytes: A, B, C goes out as C, B, A with each
    // frame whole.
    if (reverse) std::reverse(held.begin(), held.end());
    // The joined replies go to each open connection of the vehicle, not just the one that asked.
    // Pieces are cut by size alone, so one may end inside a frame.
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, held.join(), chunkSize, gapMs);
}

// Sends the first piece and leaves the rest to a timer that calls it again. Ten bytes with a chunk
// of 4 and a gap of 50 go out as 4 now, 4 after 50 ms and 2 after 100 ms. A chunk size of 0 or
// less sends all at once.
void SimVehicle::writeChunked(QPointer<QTcpSocket> socket, QByteArray bytes, int chunkSize, int gapMs) {
    // A socket that went away between two pieces ends the chain here.
    if (!socket) return;
    if (chunkSize <= 0 || bytes.size() <= chunkSize) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    socket->write(bytes.left(chunkSize));
    socket->flush();
    QByteArray rest = bytes.mid(chunkSize);
    QTimer::singleShot(gapMs, Qt::PreciseTimer, this,
                       [this, socket, rest, chunkSize, gapMs] { writeChunked(socket, rest, chunkSize, gapMs); });
}

// No length header is added, so a test can send broken or partial frames as they are.
void SimVehicle::dealerSendRaw(const QString& serial, const QByteArray& bytes, int chunkSize, int gapMs) {
    Vehicle* v = findVehicle(serial);
    if (!v) return;
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, bytes, chunkSize, gapMs);
}

void SimVehicle::pushStatus(const QString& serial, std::optional<Json> data) {
    if (Vehicle* v = findVehicle(serial)) pushStatusOf(v, std::move(data));
}

// Given data replaces the status for this one push and is not stored. Pushes do not go through
// sendReply, so they arrive even while replies are held.
void SimVehicle::pushStatusOf(Vehicle* v, std::optional<Json> data) {
    if (!v->vehicleSpec.pushesStatus) return;
    const Json push = Json{{"cmd", "notify_status"}, {"data", data.value_or(v->vehicleSpec.status)}};
    const QByteArray bytes = frame(QByteArray::fromStdString(push.dump()));
    for (DealerConn* c : std::as_const(v->conns)) writeChunked(c->socket, bytes, 0, 0);
}

// Merges the top-level fields and pushes the whole status even when no value changed, unlike
// syncStatus.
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
        // The header promises 100 bytes and only 10 follow, so the reader is still waiting for 90
        // when the link ends. disconnectFromHost lets written data go out before it closes.
        c->socket->write(lengthHeader(100) + QByteArray("{\"cmd\":\"no"));
        c->socket->flush();
        c->socket->disconnectFromHost();
    }
}

void SimVehicle::dealerCloseConnections(const QString& serial) {
    if (Vehicle* v = findVehicle(serial)) closeDealerOf(v);
}

void SimVehicle::closeDealerOf(Vehicle* v) {
    // A copy, because disconnecting can run the handler that removes the connection from v->conns
    // and deletes it.
    const QList<DealerConn*> conns = v->conns;
    for (DealerConn* c : conns) c->socket->disconnectFromHost();
}

int SimVehicle::dealerConnectionCount(const QString& serial) const {
    const Vehicle* v = findVehicle(serial);
    return v ? int(v->conns.size()) : 0;
}

// Searches the frames of all vehicles in the order they arrived. Those whose message is not a JSON
// object are passed over.
QList<SimDealerFrame> SimVehicle::dealerFramesWithCmd(const QString& cmd) const {
    QList<SimDealerFrame> out;
    for (const SimDealerFrame& f : _frames)
        if (f.message.is_object() && f.message.value("cmd", std::string()) == cmd.toStdString()) out.append(f);
    return out;
}
