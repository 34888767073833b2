/*
 * Keeps the texts reported by the connected vehicle in one object obtained from the current
 * provider scope, and answers questions derived from its region. Texts pass through nonEmpty on
 * their way in, so readers test only for none. The region is stored as given and normalised again
 * at each question.
 */
#include "core/VehicleSession.h"

#include "core/ProviderScope.h"
#include "core/RegionBaseUrls.h"

namespace {
VehicleSession::Text nonEmpty(VehicleSession::Text t) {
    if (t && t->isEmpty()) return std::nullopt;
    return t;
}
} // namespace

VehicleSession& VehicleSession::instance() {
    return ProviderScope::current().obtain<VehicleSession>(QStringLiteral("vehicleSession"));
}

// Leaves the time zone and network type as they were; reset() or their own setters change those.
void VehicleSession::update(Text cdata, Text dfid, Text dhid, Text lang, Text model, Text region, Text version) {
    _cdata = nonEmpty(std::move(cdata));
    _dfid = nonEmpty(std::move(dfid));
    _dhid = nonEmpty(std::move(dhid));
    _lang = nonEmpty(std::move(lang));
    _model = nonEmpty(std::move(model));
    _region = nonEmpty(std::move(region));
    _version = nonEmpty(std::move(version));
}

void VehicleSession::reset() {
    _region = _model = _version = _dfid = _dhid = _lang = _cdata = _tz = std::nullopt;
    _networkType = 0;
}

void VehicleSession::setTimezoneName(Text name) { _tz = nonEmpty(std::move(name)); }

void VehicleSession::setNetworkType(int type) { _networkType = type; }

// " t1 " is looked up as "T1"; a code without a base URL gives none.
VehicleSession::Text VehicleSession::normalizedRegion(const QString& region) {
    const QString code = region.trimmed().toUpper();
    if (regionBaseUrl(code)) return code;
    return std::nullopt;
}

VehicleSession::Text VehicleSession::logBaseUrlFor(const QString& region) {
    if (auto code = normalizedRegion(region)) return regionBaseUrl(*code);
    return std::nullopt;
}

// Without a region the result is false, since none compares unequal to any text.
bool VehicleSession::isTestEnv() const { return normalizedRegion(_region.value_or(QString())) == QStringLiteral("T1"); }

VehicleSession::Text VehicleSession::logBaseUrl() const { return logBaseUrlFor(_region.value_or(QString())); }
