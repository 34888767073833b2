#pragma once

#include "core/RegionBaseUrls.h"

#include <QString>

// Where the tool reaches the cloud and the vehicle when no caller names
// another place: the dealer hosts and regional base URLs of the build
// settings, and the dealer service's port. A test program replaces them
// before its first test, so that a test reaches only what it names.
struct Endpoints {
    QString dealerHostTest;
    QString dealerHostGray;
    QString dealerHostProd;
    RegionTable regions;
    quint16 dealerPort = 55556;

    static Endpoints fromBuild();
};

const Endpoints& defaultEndpoints();
// Also makes the region table the new one's.
void setDefaultEndpoints(Endpoints endpoints);
