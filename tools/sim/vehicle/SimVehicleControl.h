#pragma once

#include "core/Json.h"

#include <QString>

// Drives a simulated vehicle that runs in another process (the standalone
// sim_vehicle) through its JSON control: {"op": "plug" | "unplug" | "vanish" |
// "reboot" | "set_answer" | "release" | "clear_answers" | "push_status" |
// "set_dealer_answer" | "dealer_send_raw" (bytes as "hex") | "dealer_close_mid_frame" |
// "dealer_close" | "hold_replies" | "release_held" | "journal" | "status" |
// "clear_journal" | "settings" | "set_settings" (domain, values) | "set_active_faults" (faults) |
// "set_fault_history" (records) | "set_status"
// (data merged into the pushed status, pushed at once), ...}. In-process tests use SimVehicle directly.
class SimVehicleControl {
public:
    explicit SimVehicleControl(QString socketPath);
    // The reply object; {"ok": false, "error": ...} when the vehicle cannot be reached.
    Json send(const Json& request, int timeoutMs = 3000) const;

private:
    QString _socketPath;
};
