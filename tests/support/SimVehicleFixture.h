#pragma once
// Shared by the vehicle tests: the adb client's options for the simulated
// vehicle's adb stand-in.

#include "SimVehicle.h"
#include "vehicle/AdbClient.h"

AdbClient::Options simAdbOptions();
