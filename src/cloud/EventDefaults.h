#pragma once

#include "cloud/EventRecord.h"

#include <QString>
#include <optional>

// The tracker's real collaborators: the connected vehicle's session, the
// regional base URLs and the dealer session.
namespace eventdefaults {
eventrecord::VehicleContext vehicle();
std::optional<QString> regionBaseUrl(const QString& region);
std::optional<QString> loggedInUserId();
} // namespace eventdefaults
