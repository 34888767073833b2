/*
 * Simulates a modem's APN settings as one JSON state that is passed into every handler. domain()
 * binds command names, control ops and the reboot and preset hooks to these handlers; add, update,
 * delete and apply all go through change(), which checks the request, edits the state and raises
 * the revision. A client reads epoch and revision with get_apn_config and has to send both back
 * with its next change. No timer switches the effective APN: effectiveOf() works it out when
 * asked, so even a read can write to the state.
 */
#include "SimApn.h"

#include <QRandomGenerator>

#include <chrono>
#include <regex>

namespace simapn {

namespace {

// Steady time, so a change of the system clock can neither shorten nor stretch the effective
// delay. Only differences between two of these values mean anything.
qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives two lower-case digits per byte, so 8 bytes make 16 characters; a byte of 167 becomes "a7"
// (167 >> 4 is 10, 167 & 15 is 7).
std::string randomHex(int bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        const quint32 b = QRandomGenerator::global()->bounded(256);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

Json initial() {
    return Json{{"config_epoch", randomHex(8)},
                {"revision", 1},
                {"max_custom_count", 2},
                {"next_id", 1},
                {"custom_apns", Json::array()},
                {"selected", Json{{"source", "system"}}},
                {"effective_target", Json{{"source", "system"}}},
                {"effective_delay_ms", 0},
                {"selected_at_ms", 0},
                {"preset_status", 1},
                {"preset_apn", "cmnet"},
                {"hardware_instance_id", "modem-" + randomHex(4)},
                {"sim_generation", 1},
                {"sim", Json{{"inserted", false}, {"ready", true}, {"valid", true}}}};
}

// The pointer leads into the state's own array and is good only until custom_apns is changed or
// replaced.
const Json* entryWithId(const Json& state, qint64 id) {
    for (const Json& e : state["custom_apns"])
        if (e.value("id", qint64(-1)) == id) return &e;
    return nullptr;
}

// What the modem uses: the selection once the delay after the last apply passed.
Json effectiveOf(Json& state) {
    // The delay is read at the time of the question, so changing it also affects a selection that
    // is already waiting. With a delay of 5000 and an apply at 7000, a read at 9000 still gives
    // the old target and one at 12000 moves it.
    if (nowMs() - state.value("selected_at_ms", qint64(0)) >= state.value("effective_delay_ms", qint64(0)))
        state["effective_target"] = state["selected"];
    const Json& target = state["effective_target"];
    Json e = Json{{"source", target.value("source", "system")}};
    if (e["source"] == "system") {
        const bool preset = state.value("preset_status", 1) != 0;
        e["apn"] = preset ? state.value("preset_apn", "") : "";
        e["valid"] = preset;
        return e;
    }
    const qint64 id = target.value("entry_id", qint64(-1));
    e["entry_id"] = id;
    // The name is looked up by id on each read, so renaming the entry in use shows at once,
    // without the delay. The entry can be gone: change() protects only the selected one from
    // removal, not one that is effective until the delay ends. It is then reported with an empty
    // APN and valid false.
    const Json* entry = entryWithId(state, id);
    e["apn"] = entry ? entry->value("apn", "") : "";
    e["valid"] = entry != nullptr;
    return e;
}

// Code and message equal those of a success, so a client has to look for "detail_code" to notice
// the refusal.
SimSettingsReply refused(int detail) { return SimSettingsReply{0, "success", Json{{"detail_code", detail}}}; }

// contains() has to come first, because operator[] on a const Json must not be used with a missing
// key. A number written as 1.0 or as text does not count as an integer.
bool isInt(const Json& data, const char* key) { return data.contains(key) && data[key].is_number_integer(); }
bool isText(const Json& data, const char* key) { return data.contains(key) && data[key].is_string(); }

// The entry the configuration puts in use, -1 for none.
qint64 inUseId(const Json& state) {
    const Json& s = state["selected"];
    return s.value("source", "") == "custom" ? s.value("entry_id", qint64(-1)) : -1;
}

// Compares names exactly, including case, and only against the custom entries, not the preset. The
// entry with the id "except" is skipped, so an update may keep its own name.
bool duplicate(const Json& state, const std::string& apn, qint64 except) {
    for (const Json& e : state["custom_apns"])
        if (e.value("apn", "") == apn && e.value("id", qint64(-1)) != except) return true;
    return false;
}

// The numbers go out in the reply as "op", so renumbering them changes what clients receive.
enum class Op { add = 1, update = 2, remove = 3, apply = 4 };

// Runs in two halves: every refusal returns before the first edit, so a refused request leaves the
// revision as it was. The first failing check decides the detail code, so moving a check changes
// the answer to a request with several faults.
SimSettingsReply change(Op op, Json& state, const Json& data) {
    static const std::regex mutationId("^[0-9a-f]{32}$");
    if (!data.is_object() || !isInt(data, "schema_version") || data["schema_version"] != 1) return refused(1);
    if (!isText(data, "mutation_id") || !std::regex_match(data["mutation_id"].get<std::string>(), mutationId) ||
        !isText(data, "expected_epoch") || !isInt(data, "expected_revision"))
        return refused(3);
    // An apply needs an entry only when it selects a custom one; for "system" the entry id stays
    // -1 and is left out of the reply.
    const bool needsEntry = op == Op::update || op == Op::remove ||
                            (op == Op::apply && data.value("source", "") == "custom");
    if ((needsEntry && !isInt(data, "entry_id")) || ((op == Op::add || op == Op::update) && !isText(data, "apn")) ||
        ((op == Op::add || op == Op::update) && data["apn"].get<std::string>().empty()))
        return refused(3);
    if (op == Op::apply &&
        (!isText(data, "expected_hardware_instance_id") || !isInt(data, "expected_sim_generation") ||
         !isText(data, "source") || (data["source"] != "system" && data["source"] != "custom")))
        return refused(3);
    // The epoch is compared before the revision because a reboot renews the epoch but keeps the
    // revision: a request from before the boot may carry the right revision and still gets 4.
    if (data["expected_epoch"] != state["config_epoch"]) return refused(4);
    if (data["expected_revision"] != state["revision"]) return refused(5);
    // Only an apply depends on the modem and the SIM; the list of entries can be edited while the
    // SIM is not ready.
    if (op == Op::apply) {
        if (data["expected_hardware_instance_id"] != state["hardware_instance_id"]) return refused(6);
        if (data["expected_sim_generation"] != state["sim_generation"]) return refused(7);
        if (!state["sim"].value("ready", false)) return refused(8);
    }
    const qint64 entryId = needsEntry ? data["entry_id"].get<qint64>() : -1;
    if (needsEntry && !entryWithId(state, entryId)) return refused(9);
    if (op == Op::add && qint64(state["custom_apns"].size()) >= state.value("max_custom_count", qint64(2)))
        return refused(10);
    if ((op == Op::add || op == Op::update) && duplicate(state, data["apn"], op == Op::update ? entryId : -1))
        return refused(11);
    if (op == Op::apply && data["source"] == "system" && state.value("preset_status", 1) == 0) return refused(12);
    // The selected entry cannot be removed; another one has to be applied first. This keeps
    // "selected" from pointing at an id that no longer exists.
    if (op == Op::remove && entryId == inUseId(state)) return refused(3);

    Json result = Json{{"state", "succeeded"}, {"op", int(op)}};
    std::string source = "custom";
    qint64 resultId = entryId;
    switch (op) {
    case Op::add:
        // The counter moves on with each add and not back on a removal: after adding 1 and 2 and
        // removing 2, the next entry gets 3.
        resultId = state["next_id"].get<qint64>();
        state["next_id"] = resultId + 1;
        state["custom_apns"].push_back(Json{{"id", resultId}, {"apn", data["apn"]}});
        break;
    case Op::update:
        for (Json& e : state["custom_apns"])
            if (e.value("id", qint64(-1)) == entryId) e["apn"] = data["apn"];
        break;
    case Op::remove: {
        Json kept = Json::array();
        for (const Json& e : state["custom_apns"])
            if (e.value("id", qint64(-1)) != entryId) kept.push_back(e);
        state["custom_apns"] = kept;
        break;
    }
    case Op::apply:
        // Must run before "selected" is overwritten. If A's delay has passed, this makes A the
        // effective target, which then holds while B waits; if B is still waiting when C is
        // applied, A stays effective and the wait starts again for C.
        effectiveOf(state); // what the modem used until now stays until the delay passed
        source = data["source"].get<std::string>();
        state["selected"] = source == "custom" ? Json{{"source", "custom"}, {"entry_id", entryId}}
                                               : Json{{"source", "system"}};
        state["selected_at_ms"] = nowMs();
        break;
    }
    // One step per accepted change, an apply included. The reply carries the new value, so the
    // client can send its next change without reading the configuration again.
    state["revision"] = state["revision"].get<qint64>() + 1;
    result["config_epoch"] = state["config_epoch"];
    result["revision"] = state["revision"];
    if (resultId >= 0) result["entry_id"] = resultId;
    result["source"] = source;
    return SimSettingsReply{0, "success", result};
}

SimSettingsReply config(Json& state, const Json&) {
    Json d = Json::object();
    d["config_epoch"] = state["config_epoch"];
    d["revision"] = state["revision"];
    d["max_custom_count"] = state["max_custom_count"];
    d["selected"] = state["selected"];
    // May move the effective target on, which is why the state is not const here.
    d["effective"] = effectiveOf(state);
    d["custom_apns"] = state["custom_apns"];
    d["hardware_instance_id"] = state["hardware_instance_id"];
    d["sim_generation"] = state["sim_generation"];
    d["preset_status"] = state["preset_status"];
    d["sim_ready"] = state["sim"].value("ready", false);
    return SimSettingsReply{0, "success", d};
}

} // namespace

SimSettingsDomain domain() {
    SimSettingsDomain d;
    d.name = "apn";
    d.initial = initial;
    d.commands["get_apn_config"] = config;
    d.commands["get_sim_info"] = [](Json& state, const Json&) { return SimSettingsReply{0, "success", state["sim"]}; };
    d.commands["add_custom_apn"] = [](Json& s, const Json& data) { return change(Op::add, s, data); };
    d.commands["update_custom_apn"] = [](Json& s, const Json& data) { return change(Op::update, s, data); };
    d.commands["delete_custom_apn"] = [](Json& s, const Json& data) { return change(Op::remove, s, data); };
    d.commands["apply_apn"] = [](Json& s, const Json& data) { return change(Op::apply, s, data); };
    // A boot starts a new epoch; the modem has taken the selection by then.
    d.onReboot = [](Json& state) {
        state["config_epoch"] = randomHex(8);
        // Set directly, so a delay still running at the reboot no longer matters: target and
        // selection are equal whatever the clock says.
        state["effective_target"] = state["selected"];
        state["selected_at_ms"] = 0;
    };
    // Keys of the state replaced as given (custom_apns, selected, preset_status...).
    d.preset = [](Json& state, const Json& values) {
        // Replaces whole values: a preset "sim" with one key drops the other keys, while the
        // "apn_sim" control merges them.
        for (const auto& [k, v] : values.items()) state[k] = v;
        if (values.contains("selected")) {
            state["selected_at_ms"] = nowMs();
            // Without a target of its own, a preset selection is effective at once, whatever the
            // delay.
            if (!values.contains("effective_target")) state["effective_target"] = state["selected"];
        }
        // Lifts the counter above every preset id so that an add cannot reuse one: ids 1 and 5
        // with a next_id of 1 give 6. A higher next_id is kept.
        qint64 next = state.value("next_id", qint64(1));
        for (const Json& e : state["custom_apns"])
            if (e.contains("id") && e["id"].is_number_integer()) next = std::max(next, e["id"].get<qint64>() + 1);
        state["next_id"] = next;
    };
    // An apply prepared before the swap is then refused with 7; epoch and revision stay, so other
    // changes still pass.
    d.controls["apn_sim_swap"] = [](Json& state, const Json&) {
        state["sim_generation"] = state["sim_generation"].get<qint64>() + 1;
    };
    d.controls["apn_modem_reset"] = [](Json& state, const Json&) { state["hardware_instance_id"] = "modem-" + randomHex(4); };
    // Imitates a change by another client: nothing else moves, but a request with the old revision
    // is refused with 5.
    d.controls["apn_change_elsewhere"] = [](Json& state, const Json&) {
        state["revision"] = state["revision"].get<qint64>() + 1;
    };
    d.controls["apn_sim"] = [](Json& state, const Json& request) {
        for (const char* k : {"inserted", "ready", "valid"})
            if (request.contains(k)) state["sim"][k] = request[k];
    };
    d.controls["apn_effective_delay"] = [](Json& state, const Json& request) {
        state["effective_delay_ms"] = request.value("ms", 0);
    };
    return d;
}

} // namespace simapn
