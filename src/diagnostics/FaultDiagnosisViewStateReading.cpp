/*
 * Turns one JSON entry of the fault list into a DetectedFault, with code 0 for a missing code and
 * the reply time when the stamp yields none.
 */
#include "diagnostics/FaultDiagnosisViewStateReading.h"

namespace faultdiagnosisreading {

DetectedFault parseFaultEntry(const Json& entry, const QDateTime& replyTime) {
    if (!entry.is_object()) throw json::TypeError("fault_list entry is not an object: " + entry.dump());
    DetectedFault f;
    f.code = json::optInt(entry, "code").value_or(0);
    const std::optional<qint64> stamp = json::optInt(entry, "timestamp");
    f.time = faultTimeFromMs(stamp.value_or(0)).value_or(replyTime);
    f.info = faultCodeInfo(f.code);
    return f;
}

} // namespace faultdiagnosisreading
