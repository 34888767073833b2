#pragma once

#include "core/Json.h"

#include <QString>

// Drives a simulated vehicle that runs in another process (the standalone
// sim_vehicle) through its JSON control: {"op": "plug" | "unplug" | "vanish" |
// "set_answer" | "release" | "clear_answers" | "push_status" |
// "set_dealer_answer" | "journal" | "status" | "clear_journal", ...}. In-process tests use
// SimVehicle directly.
class SimVehicleControl {
public:
    explicit SimVehicleControl(QString socketPath);
    // The reply object; {"ok": false, "error": ...} when the vehicle cannot be reached.
    Json send(const Json& request, int timeoutMs = 3000) const;

private:
    QString _socketPath;
};
