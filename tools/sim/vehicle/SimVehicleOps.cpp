// The JSON control of a standalone vehicle: one request object in, one reply
// object out, each op a row of its table; an op no row names goes to the
// controller client, the firmware side and the settings domains in turn.
#include "SimVehicle.h"

#include "SimDiagnostics.h"
#include "SimVehicleParts.h"

#include <QDateTime>
#include <map>

using simvehicle::snOf;

namespace {

// Carries out requests against SimVehicle by name. control() reads op and serial, swaps the serial
// for a vehicle key when the request gives a transport id, and runs the handler found for the op.
// Handlers call SimVehicle's methods or write straight into the SimVehicleSpec it hands out, so
// such a change holds without a new plug. An optional key is read with value() and falls back to a
// default or to what the vehicle already has. A required key is read with at(), which throws when
// it is missing, and the catch in control() turns that into a failed() reply.
Json ok() { return Json{{"ok", true}}; }
Json failed(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }
Json noVehicle(const QString& serial) { return failed("no vehicle " + serial.toStdString()); }

// A vehicle plugged before comes back as itself: identity, code, service. A
// twin is another vehicle under the same serial, plugged beside it; its SN
// tells it apart.
Json plugOp(SimVehicle& sim, const Json& request, const QString& serial) {
    // Decides between plug(), which goes to the vehicle found under the serial, and plugTwin(),
    // which takes up an unplugged vehicle only when serial and SN both match.
    const bool twin = request.value("twin", false);
    SimVehicleSpec s;
    // The stored description is the base for the reads below, so a key left out keeps its earlier
    // value: a vehicle plugged with notify_interval_ms 500 and plugged again without that key
    // still has 500.
    if (const SimVehicleSpec* known = sim.vehicleSpec(serial)) s = *known;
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
        // With no deviceInfo yet, this makes an object that holds the SN alone, and plugVehicle()
        // then leaves it so, since it fills in its defaults only where deviceInfo is null. A
        // vehicle plugged before already has the full object, and only its SN changes.
        if (!s.deviceInfo.is_object()) s.deviceInfo = Json::object();
        s.deviceInfo["sn"] = request["sn"];
    }
    qint64 tid = 0;
    if (twin) {
        tid = sim.plugTwin(s);
    } else {
        // plug() returns the port, so the transport id is asked for afterwards. A vehicle that was
        // already plugged keeps the id it had.
        sim.plug(s);
        tid = sim.transportId(serial).value_or(0);
    }
    // From here the vehicle is named by its key, not its serial. With twins on ids 1 and 2, the
    // serial would find the one plugged first, and the reply for id 2 would carry the port of id
    // 1.
    const QString key = sim.vehicleAt(tid);
    return Json{
        {"ok", true}, {"dealer_port", sim.dealerPort(key)}, {"transport_id", tid}, {"vehicle", key.toStdString()}};
}

Json setAnswerOp(SimVehicle& sim, const Json& request, const QString&) {
    SimAdbAnswer a;
    a.out = {QByteArray::fromStdString(request.value("out", std::string()))};
    a.err = QByteArray::fromStdString(request.value("err", std::string()));
    a.exitCode = request.value("code", 0);
    a.delayMs = request.value("delay_ms", 0);
    a.hang = request.value("hang", false);
    a.closeInput = request.value("close_input", false);
    a.times = request.value("times", -1);
    // A request without "key" throws here, before setAnswer() is called, so a failed request
    // scripts nothing.
    sim.setAnswer(QString::fromStdString(request.at("key").get<std::string>()), a);
    return ok();
}

Json setDealerAnswerOp(SimVehicle& sim, const Json& request, const QString&) {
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
    // Each entry has to be a string; get() throws on another type and the whole request fails.
    for (const Json& k : request.value("drop_keys", Json::array()))
        a.dropKeys << QString::fromStdString(k.get<std::string>());
    // Left out, the answer keeps the dropLink it was built with. A word other than the two known
    // ones is refused before setDealerAnswer(), so a typing error does not pass as an answer that
    // keeps the link.
    const std::string drop = request.value("drop_link", std::string());
    if (drop == "before") a.dropLink = SimDealerAnswer::DropLink::before;
    else if (drop == "after") a.dropLink = SimDealerAnswer::DropLink::after;
    else if (!drop.empty()) return failed("drop_link is before or after");
    sim.setDealerAnswer(QString::fromStdString(request.at("cmd").get<std::string>()), a);
    return ok();
}

// Puts the four records, adb calls, dealer frames, shell lines and shell commands, into one reply,
// with now_ms from the same clock source object so that times can be set against the moment of
// reading. A value that is not there yet is sent as null instead of being left out: a call still
// running has "ended_ms": null and "exit_code": null.
Json journalOp(SimVehicle& sim, const Json&, const QString&) {
    Json calls = Json::array();
    for (const SimAdbCall& c : sim.calls()) {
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
    for (const SimDealerFrame& f : sim.dealerFrames())
        frames.push_back(Json{{"serial", f.serial.toStdString()},
                              {"transport_id", f.transportId},
                              {"time_ms", f.timeMs},
                              {"payload", f.payload.toStdString()}});
    Json lines = Json::array();
    // answered_ms is null while a line has been taken but not answered; call_id ties the line to
    // the "id" of an entry in calls.
    for (const SimShellLine& l : sim.shellLines())
        lines.push_back(Json{{"call_id", l.callId},
                             {"line", l.line.toStdString()},
                             {"taken_ms", l.takenMs},
                             {"answered_ms", l.answeredMs ? Json(*l.answeredMs) : Json()}});
    Json commands = Json::array();
    for (const SimShellCommand& c : sim.shellCommands()) {
        // Both forms are sent: text is the command as one string, words is its list of single
        // words.
        Json words = Json::array();
        for (const QString& w : c.words) words.push_back(w.toStdString());
        commands.push_back(Json{{"serial", c.serial.toStdString()},
                                {"transport_id", c.transportId},
                                {"text", c.text.toStdString()},
                                {"words", words},
                                {"time_ms", c.timeMs}});
    }
    return Json{{"ok", true},           {"now_ms", sim.nowMs()},     {"calls", calls}, {"dealer_frames", frames},
                {"shell_lines", lines}, {"shell_commands", commands}};
}

// One of the vehicle's two fault lists, replaced whole by the list under key.
Json setFaultListOp(SimVehicle& sim, const Json& request, const QString& serial, const char* key,
                    Json SimVehicleSpec::* list) {
    SimVehicleSpec* v = sim.vehicleSpec(serial);
    if (!v) return noVehicle(serial);
    // A missing key reads as an empty list and so clears the faults. Something that is not a list
    // is refused with the old list still in place.
    const Json given = request.value(key, Json::array());
    if (!given.is_array()) return failed("expected a list");
    v->*list = given;
    return ok();
}

Json generateFaultHistoryOp(SimVehicle& sim, const Json& request, const QString& serial) {
    SimVehicleSpec* v = sim.vehicleSpec(serial);
    if (!v) return noVehicle(serial);
    // Taken as raw Json so that its type can be checked first; reading it as an int would cut 2.5
    // down to 2 without an error.
    const Json count = request.value("count", Json(0));
    // The range is checked in 64 bits, before the narrowing to int below. Both ends are allowed: 0
    // gives an empty request for records, 1000000 is the most.
    if (!count.is_number_integer() || count.get<qint64>() < 0 || count.get<qint64>() > 1000000)
        return failed("count: 0 to 1000000 records");
    // The current time in seconds goes in with the count, so two runs at different times do not
    // start from the same moment.
    v->faultHistory = simdiagnostics::generatedFaultHistory(count.get<int>(), QDateTime::currentSecsSinceEpoch());
    return ok();
}

// away_ms: a number or "never"; the keys left out keep their value.
Json rebootVariantOp(SimVehicle& sim, const Json& request, const QString& serial) {
    SimVehicleSpec* v = sim.vehicleSpec(serial);
    if (!v) return noVehicle(serial);
    // Any string counts as "never" and is stored as -1. rebootVehicle() sets the timer for the
    // return only for 0 or more, so the vehicle then stays away.
    if (request.contains("away_ms")) v->rebootMs = request["away_ms"].is_string() ? -1 : request["away_ms"].get<int>();
    v->rebootOfflineMs = request.value("offline_ms", v->rebootOfflineMs);
    // Three cases: a string sets the serial to come back under, another type such as null clears
    // it, and a missing key leaves it alone.
    if (request.contains("return_serial"))
        v->rebootReturnSerial = request["return_serial"].is_string()
                                    ? std::optional<QString>(QString::fromStdString(request["return_serial"]))
                                    : std::nullopt;
    v->rebootGainsDealerService = request.value("gains_dealer_service", v->rebootGainsDealerService);
    v->rebootCommand = QString::fromStdString(request.value("command", v->rebootCommand.toStdString()));
    return ok();
}

} // namespace

// Checks the request, settles which vehicle is meant, then offers the op to one handler after
// another until one takes it.
Json SimVehicle::control(const Json& request) {
    // The type of op is tested here because its conversion to a string just below stands outside
    // the try block.
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
        return failed("expected {\"op\": ...}");
    const std::string op = request["op"];
    // May hold an adb serial or a vehicle key, since findVehicle() takes both.
    QString serial = QString::fromStdString(request.value("serial", std::string("ZUV-SIM0001")));
    using Op = Json (*)(SimVehicle& sim, const Json& request, const QString& serial);
    // Built once, on the first request. The rows are plain function pointers, so a lambda here
    // cannot capture anything and gets the vehicle set, the request and the serial as arguments.
    static const std::map<std::string, Op> ops{
        {"plug", plugOp},
        {"unplug",
         [](SimVehicle& sim, const Json&, const QString& serial) {
             sim.unplug(serial);
             return ok();
         }},
        {"vanish",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             sim.vanish(serial, request.value("ms", 1000));
             return ok();
         }},
        {"reboot",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             // -1 leaves the time away to the vehicle's own rebootMs, which reboot_variant sets. A
             // value given here, say 1500, holds for this reboot only.
             sim.reboot(serial, request.value("ms", -1));
             return ok();
         }},
        {"set_answer", setAnswerOp},
        {"clear_answers",
         [](SimVehicle& sim, const Json&, const QString&) {
             // Scripted answers are kept separately for adb and for the dealer service; this op
             // drops both.
             sim.clearAnswers();
             sim.clearDealerAnswers();
             return ok();
         }},
        {"release",
         [](SimVehicle& sim, const Json& request, const QString&) {
             sim.release(QString::fromStdString(request.value("key", std::string())), request.value("code", 0));
             return ok();
         }},
        {"push_status",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             // No "data" key is passed on as nullopt, which is different from "data": null, passed
             // on as a JSON null.
             sim.pushStatus(serial, request.contains("data") ? std::optional<Json>(request["data"]) : std::nullopt);
             return ok();
         }},
        {"set_dealer_answer", setDealerAnswerOp},
        // Any bytes, bad frames included, in chunk_size pieces gap_ms apart.
        {"dealer_send_raw",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             // fromHex() skips characters that are not hex digits, so "01 ff" and "01ff" give the
             // same two bytes.
             const QByteArray bytes =
                 QByteArray::fromHex(QByteArray::fromStdString(request.value("hex", std::string())));
             sim.dealerSendRaw(serial, bytes, request.value("chunk_size", 0), request.value("gap_ms", 0));
             return ok();
         }},
        {"dealer_close_mid_frame",
         [](SimVehicle& sim, const Json&, const QString& serial) {
             sim.dealerCloseMidFrame(serial);
             return ok();
         }},
        {"dealer_close",
         [](SimVehicle& sim, const Json&, const QString& serial) {
             sim.dealerCloseConnections(serial);
             return ok();
         }},
        {"hold_replies",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             // Holding is the default; the same op with "hold": false ends it.
             sim.holdReplies(serial, request.value("hold", true));
             return ok();
         }},
        {"release_held",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             sim.releaseHeld(serial, request.value("reverse", false), request.value("chunk_size", 0),
                             request.value("gap_ms", 0));
             return ok();
         }},
        {"journal", journalOp},
        {"status",
         [](SimVehicle& sim, const Json&, const QString&) {
             Json vehicles = Json::array();
             // Goes through every known vehicle, not only the plugged ones. An unplugged one shows
             // "plugged": false along with the transport id of its last connection, because
             // unplugVehicle() does not reset that field.
             for (const auto& v : sim._vehicles)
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
         }},
        {"clear_journal",
         [](SimVehicle& sim, const Json&, const QString&) {
             sim.clearJournal();
             return ok();
         }},
        {"settings",
         [](SimVehicle& sim, const Json&, const QString& serial) {
             SimSettingsStore* store = sim.settings(serial);
             if (!store) return noVehicle(serial);
             return Json{{"ok", true}, {"settings", store->snapshot()}};
         }},
        {"set_settings",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             SimSettingsStore* store = sim.settings(serial);
             if (!store) return noVehicle(serial);
             // at() makes both keys required: without "domain" or "values" it throws before
             // preset() runs, and the store stays as it was.
             store->preset(request.at("domain").get<std::string>(), request.at("values"));
             return ok();
         }},
        {"set_active_faults",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             return setFaultListOp(sim, request, serial, "faults", &SimVehicleSpec::activeFaults);
         }},
        {"set_fault_history",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             return setFaultListOp(sim, request, serial, "records", &SimVehicleSpec::faultHistory);
         }},
        {"generate_fault_history", generateFaultHistoryOp},
        {"set_status",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             // Looked up first so that an unknown vehicle gets an error reply instead of ok.
             if (!sim.findVehicle(serial)) return noVehicle(serial);
             sim.setStatus(serial, request.value("data", Json::object()));
             return ok();
         }},
        {"reboot_variant", rebootVariantOp},
        {"pending_firmware",
         [](SimVehicle& sim, const Json& request, const QString& serial) {
             SimVehicleSpec* v = sim.vehicleSpec(serial);
             if (!v) return noVehicle(serial);
             // Only noted here. comeBackAfterReboot() puts the version into what the vehicle
             // reports, so it shows after a reboot; a vanish comes back through plugVehicle()
             // alone and does not apply it.
             v->pendingFirmwareVersion = QString::fromStdString(request.value("version", std::string()));
             return ok();
         }},
    };
    try {
        // One connection of twins under one serial: its transport id names it.
        if (request.contains("transport_id") && op != "plug") {
            // vehicleAt() returns a key such as "ZUV-1B2#2", and findVehicle() tries keys before
            // serials, so from here on the op reaches exactly that twin. Only plugged vehicles are
            // searched: the id of a connection that has ended gives an error.
            serial = vehicleAt(request["transport_id"].get<qint64>());
            if (serial.isEmpty()) return failed("no device with transport id " + request["transport_id"].dump());
        }
        // The table comes first, so an op with a row here never reaches the ECU, flash or settings
        // handlers.
        if (const auto it = ops.find(op); it != ops.end()) return it->second(*this, request, serial);
        // rfind() with position 0 tests for a prefix. For a known vehicle an op starting with
        // "ecu_" ends here either way; one the ECU does not know is not offered to the handlers
        // below.
        if (SimEcu* e = ecu(serial); e && op.rfind("ecu_", 0) == 0) {
            if (std::optional<Json> reply = e->control(op, request)) return *reply;
            return failed("unknown op " + op);
        }
        // An empty optional means the op is not one of flash()'s own, and the search goes on.
        if (std::optional<Json> flashed = flash().control(op, serial, request)) return *flashed;
        // A settings domain's own op.
        if (SimSettingsStore* store = settings(serial); store && store->control(op, request)) return ok();
        return failed("unknown op " + op);
    } catch (const std::exception& e) { return failed(e.what()); }
}
