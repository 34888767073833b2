#include "SimVehicleFixture.h"

AdbClient::Options simAdbOptions() {
    AdbClient::Options o;
    o.adbPath = SimVehicle::adbPath();
    return o;
}
