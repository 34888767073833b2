#pragma once

#include "core/Translator.h"
#include "device/DeviceDetailNotifier.h"
#include "vehicle/AdbDevice.h"
#include "vehicle/DeviceTcpState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The texts, colours and choices of the home page, the device screen and the
// Detail tab, apart from the widgets that show them.
class DeviceDisplay {
public:
    // The colours the screens speak in; the widgets pick the shades.
    enum class Tone { dark, grey, green, orange, red, blue };
    struct ToneText {
        QString text;
        Tone tone = Tone::dark;
        bool operator==(const ToneText&) const = default;
    };

    enum class HomeView { deviceScreen, connecting, authFailed, idle };
    static HomeView chooseHomeView(DeviceTcpState link, const std::optional<QString>& selectedSerial);
    // Not unauthorized, and "?" or a "ZUV-" serial.
    static bool hasReadyVehicle(const QList<AdbDevice>& devices);
    static bool isLockedOut(const std::optional<QString>& failureReason);

    // "ZUV-" and the last three characters in upper case (all of them when fewer).
    static QString vehicleShortLabel(const QString& sn);
    // The label of the screen's header: the held sn, else the adb serial.
    static QString headerLabel(const DeviceDetailState& detail, const QString& adbSerial);
    // Green "ready" while connected, the orange legacy note otherwise.
    static ToneText linkStatus(DeviceTcpState link, const Translator& t);

    static QString serialText(const DeviceDetailInfo& info);
    static QString modelText(const DeviceDetailInfo& info);
    static QString firmwareText(const DeviceDetailInfo& info);
    static QString builtAtText(const QDateTime& localTime);

    static QString mileageText(qint64 metres);
    static ToneText networkText(qint64 networkType, const Translator& t);
    static ToneText sosText(qint64 sosAvailable, const Translator& t);

    static Tone batteryTone(qint64 battery);
    // 0 to 1; a level outside 0..100 gives an empty or a full bar.
    static double batteryFill(qint64 battery);
    static ToneText batteryHealthText(qint64 health, const Translator& t);
    static QString cycleCountText(const std::optional<qint64>& cycles, const Translator& t);

    // The last four characters of sn in upper case (all of them when fewer);
    // a vehicle that reported no sn is named the same way by the part of its
    // adb serial after the last "-".
    static QString factoryResetSuffix(const QString& sn, const QString& adbSerial);
    // Trimmed and in upper case equal to the suffix; an empty suffix never matches.
    static bool factoryResetInputMatches(const QString& input, const QString& suffix);
};
