/*
 * Turns link states, device lists and raw vehicle numbers into the texts, tones and choices that
 * the screens show. The functions keep no state: each result depends on the arguments alone, with
 * the Translator passed in where a text varies by language. Missing values become a dash or a
 * fallback text here, so the widgets need no such cases. The factory reset pair belongs together:
 * one function makes the suffix to be typed and the other compares the input with it.
 */
#include "device/DeviceDisplay.h"

#include "TranslationKeys.h"
#include "vehicle/VehicleTarget.h"

#include <algorithm>

// A link that is up still gives the idle view until a serial is selected. The switch has no
// default, so a compiler can warn when a new link state is not handled.
DeviceDisplay::HomeView DeviceDisplay::chooseHomeView(DeviceTcpState link, const std::optional<QString>& selectedSerial) {
    switch (link) {
    case DeviceTcpState::connected:
    case DeviceTcpState::shellOnly:
        return selectedSerial ? HomeView::deviceScreen : HomeView::idle;
    case DeviceTcpState::connecting:
    case DeviceTcpState::authenticating:
        return HomeView::connecting;
    case DeviceTcpState::unauthorized:
        return HomeView::authFailed;
    case DeviceTcpState::disconnected:
    case DeviceTcpState::failed:
        break;
    }
    return HomeView::idle;
}

bool DeviceDisplay::hasReadyVehicle(const QList<AdbDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [](const AdbDevice& d) {
        return VehicleTarget::inState(d, VehicleTarget::Presence::notUnauthorized) && VehicleTarget::isZuvDevice(d);
    });
}

// An absent reason compares unequal to the text and so gives false.
bool DeviceDisplay::isLockedOut(const std::optional<QString>& failureReason) {
    return failureReason == QStringLiteral("too_many_failures");
}

// "1a2b3c" becomes "ZUV-B3C".
QString DeviceDisplay::vehicleShortLabel(const QString& sn) {
    return QStringLiteral("ZUV-") + (sn.size() < 3 ? sn : sn.right(3)).toUpper();
}

QString DeviceDisplay::headerLabel(const DeviceDetailState& detail, const QString& adbSerial) {
    // While loading, after an error, or when the info carries no sn, the adb serial is used
    // instead.
    const bool known = detail.kind == DeviceDetailState::Kind::info && detail.info && !detail.info->sn().isEmpty();
    return vehicleShortLabel(known ? detail.info->sn() : adbSerial);
}

DeviceDisplay::ToneText DeviceDisplay::linkStatus(DeviceTcpState link, const Translator& t) {
    if (link == DeviceTcpState::connected) return {tk::deviceConnected(t), Tone::green};
    return {tk::deviceLegacyMode(t), Tone::orange};
}

QString DeviceDisplay::serialText(const DeviceDetailInfo& info) {
    return info.sn().isEmpty() ? QStringLiteral("—") : info.sn();
}

// The model from the vehicle's identity wins over the one adb reports.
QString DeviceDisplay::modelText(const DeviceDetailInfo& info) {
    if (!info.model().isEmpty()) return info.model();
    if (!info.adbModel().isEmpty()) return info.adbModel();
    return QStringLiteral("未知"); // the same in every language
}

QString DeviceDisplay::firmwareText(const DeviceDetailInfo& info) {
    return info.version().isEmpty() ? QStringLiteral("—") : info.version();
}

QString DeviceDisplay::builtAtText(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// 12345 metres give "12.3 km".
QString DeviceDisplay::mileageText(qint64 metres) {
    return QString::number(double(metres) / 1000.0, 'f', 1) + QStringLiteral(" km");
}

DeviceDisplay::ToneText DeviceDisplay::networkText(qint64 networkType, const Translator& t) {
    QString text;
    switch (networkType) {
    case 0: text = tk::networkNoNetwork(t); break;
    case 1: text = QStringLiteral("WiFi"); break;
    case 2: text = QStringLiteral("4G"); break;
    case 3: text = QStringLiteral("WiFi+4G"); break;
    default: text = QStringLiteral("无网络"); break; // the same in every language
    }
    return {text, networkType >= 1 ? Tone::blue : Tone::grey};
}

DeviceDisplay::ToneText DeviceDisplay::sosText(qint64 sosAvailable, const Translator& t) {
    if (sosAvailable == 1) return {tk::deviceSosReachable(t), Tone::green};
    return {tk::deviceSosUnreachable(t), Tone::grey};
}

// 10 is still red, 11 is orange.
DeviceDisplay::Tone DeviceDisplay::batteryTone(qint64 battery) { return battery <= 10 ? Tone::red : Tone::orange; }

double DeviceDisplay::batteryFill(qint64 battery) { return std::clamp(double(battery) / 100.0, 0.0, 1.0); }

// Zero or less counts as not reported. The limits are inclusive: 80 is good, 79 fair, 60 fair and
// 59 poor.
DeviceDisplay::ToneText DeviceDisplay::batteryHealthText(qint64 health, const Translator& t) {
    if (health <= 0) return {QStringLiteral("—"), Tone::grey};
    const QString value = QString::number(health) + QStringLiteral("% ");
    if (health >= 80) return {value + tk::batteryHealthGood(t), Tone::green};
    if (health >= 60) return {value + tk::batteryHealthFair(t), Tone::orange};
    return {value + tk::batteryHealthPoor(t), Tone::red};
}

QString DeviceDisplay::cycleCountText(const std::optional<qint64>& cycles, const Translator& t) {
    if (!cycles) return QStringLiteral("--");
    return QString::number(*cycles) + QLatin1Char(' ') + tk::times(t);
}

QString DeviceDisplay::factoryResetSuffix(const QString& sn, const QString& adbSerial) {
    // An adb serial is "ZUV-" and a short tail: the dialog asks for characters
    // of the serial number, never for its separator.
    const QString name = sn.isEmpty() ? adbSerial.mid(adbSerial.lastIndexOf(QLatin1Char('-')) + 1) : sn;
    return (name.size() < 4 ? name : name.right(4)).toUpper();
}

// Only the input is changed to upper case, so the suffix must already be in it, as
// factoryResetSuffix() returns it: " 1a2b " matches "1A2B".
bool DeviceDisplay::factoryResetInputMatches(const QString& input, const QString& suffix) {
    return !suffix.isEmpty() && input.trimmed().toUpper() == suffix;
}
