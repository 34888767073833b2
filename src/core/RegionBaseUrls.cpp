#include "core/RegionBaseUrls.h"

#include "BuildConfig.h"

namespace {
RegionTable buildTable() {
    return {{QStringLiteral("T1"), QString::fromUtf8(buildconfig::regionUrlT1)},
            {QStringLiteral("CHN"), QString::fromUtf8(buildconfig::regionUrlChn)},
            {QStringLiteral("EUR"), QString::fromUtf8(buildconfig::regionUrlEur)},
            {QStringLiteral("USA"), QString::fromUtf8(buildconfig::regionUrlUsa)}};
}

RegionTable& table() {
    static RegionTable t = buildTable();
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

void setRegionBaseUrls(RegionTable t) { table() = t.isEmpty() ? buildTable() : std::move(t); }
