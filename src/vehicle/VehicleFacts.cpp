/*
 * Copies text values from JSON into the struct through small key-to-field tables. The first reader
 * overwrites its fields and the second fills gaps, so the merge belongs after the read.
 */
#include "vehicle/VehicleFacts.h"

#include <utility>

void VehicleFacts::readDeviceInfo(const Json& data) {
    const std::pair<const char*, QString*> fields[] = {
        {"sn", &sn},     {"model", &model},   {"version", &version}, {"romv", &romv}, {"dfid", &dfid},
        {"dhid", &dhid}, {"region", &region}, {"lang", &lang},       {"cdata", &cdata}};
    for (const auto& [key, target] : fields) *target = json::optString(data, key).value_or(QString());
}

void VehicleFacts::mergePublicInfo(const Json& data) {
    const std::pair<const char*, QString*> fields[] = {{"region", &region}, {"romv", &romv}, {"dfid", &dfid},
                                                       {"dhid", &dhid},     {"lang", &lang}, {"cdata", &cdata}};
    for (const auto& [key, target] : fields) {
        // The key of a filled field is not even looked up, so a value of the wrong type there goes
        // unnoticed.
        if (target->isEmpty()) *target = json::optString(data, key).value_or(QString());
    }
}
