/*
 * Collects the flash sources and finds the flash status that belongs to a device as adb lists it.
 * Sources are held as plain pointers and not owned, so each must detach before it is destroyed.
 * Statuses are read afresh on every lookup; changed only tells listeners to ask again.
 */
#include "ota/OtaFlashStatusBoard.h"

#include "core/ProviderScope.h"
#include "vehicle/ConnectionNotifier.h"

void OtaFlashStatusBoard::attach(OtaFlashStatusSource* source) {
    if (!source || _sources.contains(source)) return;
    _sources.append(source);
    emit changed();
}

void OtaFlashStatusBoard::detach(OtaFlashStatusSource* source) {
    if (_sources.removeAll(source) > 0) emit changed();
}

void OtaFlashStatusBoard::sourceChanged() { emit changed(); }

OTAStatus OtaFlashStatusBoard::statusForAdbSerial(const QString& adbSerial, const QString& currentSn) const {
    if (adbSerial.isEmpty()) return OTAStatus::idle;
    // Idle matches are skipped, so an idle notifier under one serial does not hide an active one
    // found by a later rule.
    const auto firstActive = [this](auto matches) {
        for (const OtaFlashStatusSource* s : _sources) {
            if (matches(*s) && s->flashStatus() != OTAStatus::idle) return s->flashStatus();
        }
        return OTAStatus::idle;
    };
    if (OTAStatus s = firstActive([&](const OtaFlashStatusSource& f) { return f.flashSerial() == adbSerial; });
        s != OTAStatus::idle)
        return s;
    if (!currentSn.isEmpty()) {
        if (OTAStatus s = firstActive([&](const OtaFlashStatusSource& f) { return f.flashSerial() == currentSn; });
            s != OTAStatus::idle)
            return s;
    }
    // A source without a target holds no value here and never matches.
    return firstActive([&](const OtaFlashStatusSource& f) { return f.flashTargetSerial() == adbSerial; });
}

OtaFlashStatusBoard& otaFlashStatusBoard() {
    return ProviderScope::current().obtain<OtaFlashStatusBoard>(QStringLiteral("otaFlashStatusBoard"));
}

OTAStatus flashStatusForAdbSerial(const QString& serial) {
    return otaFlashStatusBoard().statusForAdbSerial(serial, currentDeviceProvider().state().sn);
}
