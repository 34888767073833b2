/*
 * Keeps one set of endpoints for the whole process. It is filled from the build settings on first
 * use, handed out by reference and replaced as a whole on request.
 */
#include "core/Endpoints.h"

#include "BuildConfig.h"

namespace {
Endpoints& current() {
    static Endpoints e = Endpoints::fromBuild();
    return e;
}
} // namespace

Endpoints Endpoints::fromBuild() {
    Endpoints e;
    e.dealerHostTest = QString::fromUtf8(buildconfig::dealerHostTest);
    e.dealerHostGray = QString::fromUtf8(buildconfig::dealerHostGray);
    e.dealerHostProd = QString::fromUtf8(buildconfig::dealerHostProd);
    e.regions = {{QStringLiteral("T1"), QString::fromUtf8(buildconfig::regionUrlT1)},
                 {QStringLiteral("CHN"), QString::fromUtf8(buildconfig::regionUrlChn)},
                 {QStringLiteral("EUR"), QString::fromUtf8(buildconfig::regionUrlEur)},
                 {QStringLiteral("USA"), QString::fromUtf8(buildconfig::regionUrlUsa)}};
    return e;
}

const Endpoints& defaultEndpoints() { return current(); }

void setDefaultEndpoints(Endpoints endpoints) {
    // Assigned in place, so a reference taken earlier from defaultEndpoints() stays valid and
    // shows the new values.
    current() = std::move(endpoints);
    setRegionBaseUrls({});
}
