#pragma once

#include "core/Json.h"
#include "settings/apn/ApnDetailCode.h"
#include "settings/apn/ApnSource.h"

#include <QString>
#include <optional>

// The data of a change the vehicle carried out.
struct ApnOperationResult {
    bool succeeded = false;
    ApnDetailCode detailCode = ApnDetailCode::unknown;
    std::optional<qint64> op;
    std::optional<QString> configEpoch;
    std::optional<qint64> revision;
    std::optional<qint64> entryId;
    ApnSource source = ApnSource::unknown;

    // Throws json::TypeError for a value of another type.
    static ApnOperationResult fromJson(const Json& data);
};
