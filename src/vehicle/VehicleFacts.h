#pragma once

#include "core/Json.h"

#include <QString>

// What the vehicle says about itself; empty texts when unknown.
struct VehicleFacts {
    QString sn, model, version, romv, dfid, dhid, region, lang, cdata;

    // "get_device_info": reads the keys in order; a value that is not text
    // throws json::TypeError, keeping the ones before.
    void readDeviceInfo(const Json& data);
    // "get_public_device_info": fills only what is still empty; sn, model and
    // version never come from here.
    void mergePublicInfo(const Json& data);
};
