/*
 * Builds an identity from its serial, model and version, and derives a changed detail value by
 * filling one field of a change set for copyWith(), which leaves the info passed in untouched.
 */
#pragma once
// Detail values for the device tests, built field by field.

#include "device/DeviceDetailNotifier.h"

inline DeviceIdentity identityOf(const QString& sn, const QString& model = {}, const QString& version = {}) {
    DeviceIdentity i;
    i.sn = sn;
    i.model = model;
    i.version = version;
    return i;
}

inline DeviceDetailInfo withAdbModel(const DeviceDetailInfo& info, const QString& model) {
    DeviceDetailInfo::Changes c;
    c.adbModel = model;
    return info.copyWith(c);
}

inline DeviceDetailInfo withStatus(const DeviceDetailInfo& info, const VehicleStatus& status) {
    DeviceDetailInfo::Changes c;
    c.status = status;
    return info.copyWith(c);
}
