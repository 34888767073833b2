#pragma once

#include "SimSettingsStore.h"

#include <optional>
#include <string>

struct SimVehicleSpec;

// The vehicle's diagnostics: "get_fault_data" answers the vehicle's active
// faults as "fault_list"; "get_fault_history" serves its fault history
// one record per asked "index", with "total_count" the number of records and
// "current_index" the index asked ("fault" left out past the end).
namespace simdiagnostics {
// The reply of a diagnostics command; none for the other commands.
std::optional<SimSettingsReply> handle(const SimVehicleSpec& vehicle, const std::string& cmd, const Json& data);
// The demo vehicle's faults: 24 and 30 active, and five history records (one
// still active, one seen three times, one of code 60) around nowSeconds.
Json demoActiveFaults(qint64 nowMs);
Json demoFaultHistory(qint64 nowSeconds);
// A long history of count records, newest first an hour apart before
// nowSeconds, cycling through every code of the tool's table: every seventh
// still active, every fifth seen three times, every hundredth without a start
// time (it sorts last).
Json generatedFaultHistory(int count, qint64 nowSeconds);
} // namespace simdiagnostics
