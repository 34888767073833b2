#pragma once

#include "core/Json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a settings command answers.
struct SimSettingsReply {
    // A change the command makes some time after its reply (a join that takes
    // its time), applied to its domain's state.
    struct Later {
        int afterMs = 0;
        std::function<void(Json& state)> apply;
    };
    qint64 code = 0;
    std::string msg = "success";
    Json data = Json::object();
    int delayMs = 0; // the reply comes this much later
    // Every member has its default, so that a reply written as {code, msg,
    // data} leaves out no field without one.
    std::vector<Later> later{};
    std::string domain{}; // set by the store
};

// One domain of the vehicle's settings (motion, and later tabs' own): its
// state, the commands that read and change it, and what a reboot does to it.
struct SimSettingsDomain {
    using Command = std::function<SimSettingsReply(Json& state, const Json& data)>;
    std::string name;
    std::function<Json()> initial;
    std::map<std::string, Command> commands;
    std::function<void(Json& state)> onReboot; // may be empty
    // A preset of raw values (any type, keys left out); empty: replaces the state.
    std::function<void(Json& state, const Json& values)> preset;
    // Keys the domain owns in the pushed status (may be empty).
    std::function<Json(const Json& state)> status;
    // Control ops of the domain ("apn_sim_swap"): change the state from outside.
    std::map<std::string, std::function<void(Json& state, const Json& request)>> controls;
};

// The settings of one simulated vehicle, behind a table of its commands.
class SimSettingsStore {
public:
    SimSettingsStore();

    // The reply of a command some domain answers; none for the others.
    std::optional<SimSettingsReply> handle(const std::string& cmd, const Json& data);
    bool answers(const std::string& cmd) const;
    void reboot();
    // {domain: state}
    Json snapshot() const;
    // Throws std::invalid_argument for an unknown domain.
    void preset(const std::string& domain, const Json& values);
    // Runs a command's later change on its domain.
    void applyLater(const std::string& domain, const std::function<void(Json& state)>& apply);
    // The pushed-status keys of every domain.
    Json statusFields() const;
    // Called after every command, later change and preset, so that the
    // vehicle pushes a status whose keys changed.
    std::function<void()> changed;
    // Runs the control op some domain has; false when none has it.
    bool control(const std::string& op, const Json& request);

    // Every domain, one line each.
    static const std::vector<SimSettingsDomain>& domains();

private:
    Json _state = Json::object();
};
