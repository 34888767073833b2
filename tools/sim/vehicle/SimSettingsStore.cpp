#include "SimSettingsStore.h"

#include "SimKelvarr.h"
#include "SimMotion.h"
#include "SimReverseSpeed.h"

#include <stdexcept>

const std::vector<SimSettingsDomain>& SimSettingsStore::domains() {
    static const std::vector<SimSettingsDomain> all = {
        simmotion::domain(),
        simkelvarr::domain(),
        simreversespeed::domain(),
    };
    return all;
}

SimSettingsStore::SimSettingsStore() {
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
        if (it != d.commands.end()) return it->second(_state[d.name], data);
    }
    return std::nullopt;
}

void SimSettingsStore::reboot() {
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
        return;
    }
    throw std::invalid_argument("unknown settings domain " + domain);
}
