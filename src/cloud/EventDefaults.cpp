/*
 * Gathers event data from the live vehicle and dealer sessions, read afresh at each call.
 */
#include "cloud/EventDefaults.h"

#include "cloud/AuthService.h"
#include "core/VehicleSession.h"

namespace eventdefaults {

eventrecord::VehicleContext vehicle() {
    // The result holds copies, so later session changes do not reach a context already taken.
    const VehicleSession& s = VehicleSession::instance();
    eventrecord::VehicleContext v;
    v.region = s.region();
    v.model = s.model();
    v.version = s.version();
    v.dfid = s.dfid();
    v.dhid = s.dhid();
    v.lang = s.lang();
    v.cdata = s.cdata();
    v.tz = s.tz();
    v.networkType = s.networkType();
    return v;
}

std::optional<QString> regionBaseUrl(const QString& region) { return VehicleSession::logBaseUrlFor(region); }

std::optional<QString> loggedInUserId() {
    const auto& user = authService().user();
    // With nobody logged in there is no id, not an empty one.
    if (!user) return std::nullopt;
    return user->id;
}

} // namespace eventdefaults
