/*
 * Turns the vehicle's reply into an ApnConfig, one key at a time. A key that yields no value falls
 * back to a default or stays empty, but one malformed custom entry makes the whole read throw, so
 * no partial configuration is returned.
 */
#include "settings/apn/ApnConfig.h"

#include "settings/apn/ApnJson.h"

namespace {

ApnSource sourceOf(const Json& obj) {
    const std::optional<QString> t = apnjson::text(obj, "source");
    return t ? apnsource::fromText(*t) : ApnSource::unknown;
}

// Later edits, deletions and switches address an entry by its id, so a missing id is an error and
// not 0. A missing name only becomes an empty string.
ApnEntry entryOf(const Json& element) {
    if (!element.is_object()) throw json::TypeError("JSON key \"custom_apns\": expected a list of objects");
    ApnEntry e;
    const std::optional<qint64> id = apnjson::number(element, "id");
    if (!id) throw json::TypeError("JSON key \"id\": expected number, but it is missing");
    e.id = *id;
    e.apn = apnjson::text(element, "apn").value_or(QString());
    return e;
}

} // namespace

ApnConfig ApnConfig::fromJson(const Json& data) {
    ApnConfig c;
    c.configEpoch = apnjson::text(data, "config_epoch");
    c.revision = apnjson::number(data, "revision").value_or(0);
    c.maxCustomCount = apnjson::number(data, "max_custom_count").value_or(2);
    const Json selected = apnjson::object(data, "selected");
    c.selectedSource = sourceOf(selected);
    c.selectedEntryId = apnjson::number(selected, "entry_id");
    const Json effective = apnjson::object(data, "effective");
    c.effectiveSource = sourceOf(effective);
    c.effectiveEntryId = apnjson::number(effective, "entry_id");
    c.effectiveApn = apnjson::text(effective, "apn").value_or(QString());
    c.effectiveValid = apnjson::boolean(effective, "valid").value_or(false);
    if (const std::optional<Json> list = json::optArray(data, "custom_apns"))
        for (const Json& element : *list) c.customApns.append(entryOf(element));
    c.hardwareInstanceId = apnjson::text(data, "hardware_instance_id");
    c.simGeneration = apnjson::number(data, "sim_generation").value_or(0);
    const std::optional<qint64> preset = apnjson::number(data, "preset_status");
    // A status outside 0 to 2 is dropped: 5 leaves the field empty, and presetAvailable() then
    // returns true, because an empty optional differs from 0.
    if (preset && *preset >= 0 && *preset <= 2) c.presetStatus = preset;
    apnjson::boolean(data, "sim_ready"); // not kept, but read like the rest
    return c;
}
