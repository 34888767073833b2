#pragma once

#include "core/Json.h"
#include "diagnostics/FaultCodeTable.h"

#include <QDateTime>

// The reading rule of one current fault of "get_fault_data".
namespace faultdiagnosisreading {

// One entry of "fault_list"; json::TypeError for an entry that is not an
// object or a code or timestamp that is not an integer. An entry without a
// stamp is dated replyTime.
DetectedFault parseFaultEntry(const Json& entry, const QDateTime& replyTime);

} // namespace faultdiagnosisreading
