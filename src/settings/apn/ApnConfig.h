#pragma once

#include "core/Json.h"
#include "settings/apn/ApnSource.h"

#include <QList>
#include <QString>
#include <optional>

// One custom APN of the vehicle.
struct ApnEntry {
    qint64 id = 0;
    QString apn;

    bool operator==(const ApnEntry&) const = default;
};

// The vehicle's APN configuration as "get_apn_config" reports it. "selected"
// is what the configuration puts in use, "effective" what the modem uses (its
// fields count only while effectiveValid). The epoch, revision, instance id
// and SIM generation go back with every change as its expectations.
struct ApnConfig {
    std::optional<QString> configEpoch;
    qint64 revision = 0;
    qint64 maxCustomCount = 2;
    ApnSource selectedSource = ApnSource::unknown;
    std::optional<qint64> selectedEntryId;
    ApnSource effectiveSource = ApnSource::unknown;
    std::optional<qint64> effectiveEntryId;
    QString effectiveApn;
    bool effectiveValid = false;
    QList<ApnEntry> customApns;
    std::optional<QString> hardwareInstanceId;
    qint64 simGeneration = 0;
    std::optional<qint64> presetStatus; // 0 to 2; 0: no preset detected

    // Throws json::TypeError for a value of another type, an entry without
    // "id" among them.
    static ApnConfig fromJson(const Json& data);
    bool presetAvailable() const { return presetStatus != 0; }
    bool operator==(const ApnConfig&) const = default;
};
