/*
 * Turns the captured strings into UTF-8 JSON values beside the numeric start time; trevimBlock
 * stays out of the result.
 */
#include "ota/OtaTrackingInfo.h"

Json OtaTrackingInfo::properties() const {
    Json p = Json::object();
    p["device_model"] = deviceModel.toStdString();
    p["old_firmware_version"] = oldFirmwareVersion.toStdString();
    p["new_firmware_version"] = newFirmwareVersion.toStdString();
    p["operator_email"] = operatorEmail.toStdString();
    p["start_time"] = startTimeMs;
    return p;
}
