#pragma once

#include "core/StateNotifier.h"
#include "ota/OTAStatus.h"

#include <QList>
#include <QString>
#include <optional>

// What one flash tells the vehicle link about itself; the flash notifiers
// implement it.
class OtaFlashStatusSource {
public:
    virtual ~OtaFlashStatusSource() = default;
    // The flash's key: the serial it was started for (a business SN or an adb serial).
    virtual QString flashSerial() const = 0;
    // The adb serial the flash addresses, once chosen.
    virtual std::optional<QString> flashTargetSerial() const = 0;
    virtual OTAStatus flashStatus() const = 0;
};

// The flashes of the run as the vehicle link reads them. A source attaches
// itself, reports every change of its status or target through
// sourceChanged(), and detaches before it dies; changed() follows each.
class OtaFlashStatusBoard : public NotifierBase {
    Q_OBJECT
public:
    void attach(OtaFlashStatusSource* source);
    void detach(OtaFlashStatusSource* source);
    void sourceChanged();

    // The first status other than idle of: a flash keyed by the adb serial,
    // one keyed by currentSn, one that addresses the adb serial. A flash is
    // keyed by the business SN when the vehicle has one, while the link
    // selects vehicles by adb serial; every one of the three must count.
    OTAStatus statusForAdbSerial(const QString& adbSerial, const QString& currentSn) const;

private:
    QList<OtaFlashStatusSource*> _sources;
};

OtaFlashStatusBoard& otaFlashStatusBoard();
// statusForAdbSerial with the SN of currentDeviceProvider; idle for an empty serial.
OTAStatus flashStatusForAdbSerial(const QString& serial);
