/*
 * Serves region lookups from one function-local table, copied from the default endpoints at first
 * use.
 */
#include "core/RegionBaseUrls.h"

#include "core/Endpoints.h"

namespace {
RegionTable& table() {
    static RegionTable t = defaultEndpoints().regions;
    return t;
}
} // namespace

const RegionTable& regionBaseUrls() { return table(); }

std::optional<QString> regionBaseUrl(const QString& code) {
    for (const auto& [k, v] : table()) {
        if (k == code) return v;
    }
    return std::nullopt;
}

// Assigns in place, so references from regionBaseUrls() show the new table.
void setRegionBaseUrls(RegionTable t) { table() = t.isEmpty() ? defaultEndpoints().regions : std::move(t); }
