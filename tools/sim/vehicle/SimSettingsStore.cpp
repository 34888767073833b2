/*
 * Routes each command, control op and preset to the domain that has it, and hands that domain its
 * own part of one Json object keyed by domain name. The domain table is shared by all stores, so
 * values that belong to one vehicle have to live in _state. Lookups go in table order and the
 * first match answers, so a command name should occur in one domain only.
 */
#include "SimSettingsStore.h"

#include "SimApn.h"
#include "SimKelvarr.h"
#include "SimMotion.h"
#include "SimReportTask.h"
#include "SimReverseSpeed.h"
#include "SimWifi.h"

#include <stdexcept>

const std::vector<SimSettingsDomain>& SimSettingsStore::domains() {
    static const std::vector<SimSettingsDomain> all = {
        simmotion::domain(),
        simwifi::domain(),
        simapn::domain(),
        simreporttask::domain(),
        simkelvarr::domain(),
        simreversespeed::domain(),
    };
    return all;
}

SimSettingsStore::SimSettingsStore() {
    // Called without a test for empty, unlike the optional hooks, so each domain must set initial.
    for (const SimSettingsDomain& d : domains()) _state[d.name] = d.initial();
}

bool SimSettingsStore::answers(const std::string& cmd) const {
    for (const SimSettingsDomain& d : domains())
        if (d.commands.count(cmd)) return true;
    return false;
}

std::optional<SimSettingsReply> SimSettingsStore::handle(const std::string& cmd, const Json& data) {
    for (const SimSettingsDomain& d : domains()) {
        const auto it = d.commands.find(cmd);
        if (it == d.commands.end()) continue;
        // The handler edits the state in place. Changes listed in the reply's later are not run
        // here; applyLater takes them, with the domain name filled in below. The changed callback
        // runs after reads and refusals too.
        SimSettingsReply r = it->second(_state[d.name], data);
        r.domain = d.name;
        if (changed) changed();
        return r;
    }
    return std::nullopt;
}

void SimSettingsStore::reboot() {
    // A domain without the hook keeps its state as it is. The changed callback is not called here.
    for (const SimSettingsDomain& d : domains())
        if (d.onReboot) d.onReboot(_state[d.name]);
}

Json SimSettingsStore::snapshot() const { return _state; }

void SimSettingsStore::preset(const std::string& domain, const Json& values) {
    for (const SimSettingsDomain& d : domains()) {
        if (d.name != domain) continue;
        if (d.preset)
            d.preset(_state[d.name], values);
        else
            _state[d.name] = values;
        if (changed) changed();
        return;
    }
    throw std::invalid_argument("unknown settings domain " + domain);
}

void SimSettingsStore::applyLater(const std::string& domain, const std::function<void(Json& state)>& apply) {
    // Indexing with an unknown name would add an entry to the state, so such a name is dropped
    // first.
    if (!_state.contains(domain)) return;
    apply(_state[domain]);
    if (changed) changed();
}

Json SimSettingsStore::statusFields() const {
    Json fields = Json::object();
    for (const SimSettingsDomain& d : domains()) {
        if (!d.status || !_state.contains(d.name)) continue;
        // Held in a named local because items() only refers to its object, which must outlive the
        // loop. If two domains give the same key, the later one in the table wins.
        const Json own = d.status(_state[d.name]);
        for (const auto& [k, v] : own.items()) fields[k] = v;
    }
    return fields;
}

bool SimSettingsStore::control(const std::string& op, const Json& request) {
    for (const SimSettingsDomain& d : domains()) {
        const auto it = d.controls.find(op);
        if (it == d.controls.end()) continue;
        // Unlike a command or a preset, this does not call changed.
        it->second(_state[d.name], request);
        return true;
    }
    return false;
}
