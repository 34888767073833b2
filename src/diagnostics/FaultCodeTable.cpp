/*
 * Holds the catalogue of fault codes and derives texts, severities and times from it. A caller
 * looks up a row once with faultCodeInfo() and passes the pointer on; the other functions accept
 * null for an unknown code and have a fallback for it. Displayed texts go through the translator
 * first, whereas the Chinese ones come straight from the row. Vehicle time stamps are
 * range-checked before they become dates.
 */
#include "diagnostics/FaultCodeTable.h"

#include "core/TimeText.h"
#include "core/Translator.h"

#include <array>

namespace {
using L = FaultLevel;
// The size must match the rows: one too many does not compile, but one too few leaves a zeroed row
// with code 0 and null texts. Each code also has to stand in one group of faultCheckGroups().
const std::array<FaultCodeInfo, 21> kRows = {{
    {10, "摇杆异常", "系统检测到摇杆传感器数据异常。为确保安全，设备已暂停行驶。", L::critical, false},
    {20, "驱动异常", "系统检测到电控模块无数据，电机驱动异常。为防止意外，设备已停止动力输出。", L::critical, false},
    {21, "左电机驱动异常", "系统检测到左电机驱动异常。为防止意外，设备已停止动力输出。", L::critical, false},
    {22, "右电机驱动异常", "系统检测到右电机驱动异常。为防止意外，设备已停止动力输出。", L::critical, false},
    {23, "双侧电机驱动异常", "系统检测到双侧电机驱动异常。为防止意外，设备已停止动力输出。", L::critical, false},
    {24, "左电机温度过高",
     "左电机温度过高，系统安全热保护已触发，设备已暂停行驶。通常由长距离爬坡、在柔软地面行驶或车轮受阻引起。冷却后即可恢复。",
     L::critical, true},
    {25, "右电机温度过高",
     "右电机温度过高，系统安全热保护已触发，设备已暂停行驶。通常由长距离爬坡、在柔软地面行驶或车轮受阻引起。冷却后即可恢复。",
     L::critical, true},
    {26, "双侧电机温度过高",
     "双侧电机温度过高，系统安全热保护已触发，设备已暂停行驶。通常由长距离爬坡、在柔软地面行驶或车轮受阻引起。冷却后即可恢复。",
     L::critical, true},
    {27, "左电机过流", "系统检测到左电机电流超过安全阈值。为防止意外，设备已停止动力输出。", L::critical, false},
    {28, "右电机过流", "系统检测到右电机电流超过安全阈值。为防止意外，设备已停止动力输出。", L::critical, false},
    {29, "双侧电机过流", "系统检测到双侧电机电流超过安全阈值。为防止意外，设备已停止动力输出。", L::critical, false},
    {30, "左侧雷达异常", "检测到左侧雷达传感器异常，Kelvarr（智能穿行）功能已禁用。", L::warning, false},
    {31, "右侧雷达异常", "检测到右侧雷达传感器异常，Kelvarr（智能穿行）功能已禁用。", L::warning, false},
    {32, "双侧雷达异常", "检测到双侧雷达传感器异常，Kelvarr（智能穿行）功能已禁用。", L::warning, false},
    {40, "后视摄像头损坏", "检测到摄像头信号丢失或黑屏，后视摄像头暂时无法使用。", L::warning, false},
    {50, "网络与定位故障", "通讯模组故障，SOS 警报可能无法发送，且定位精度可能丢失。", L::critical, false},
    {60, "Wi-Fi 故障", "设备升级与数据同步不可用。因 Wi-Fi 故障，用户将无法自行更新设备系统或同步数据。", L::info, false},
    {70, "运动传感器损坏", "该传感器用于检测角度和动态。故障后，坡道安全警报将失效，且行驶习惯将无法被精确记录。", L::warning,
     false},
    {81, "电池温度过高",
     "电池温度过高，系统安全热保护已触发，设备已暂停行驶。通常由长距离爬坡、重载或高温天气引起。冷却后即可恢复。", L::critical,
     true},
    {100, "导航控制协议异常", "系统检测到导航控制协议版本不匹配或数据传输异常。为确保安全，设备已停止动力输出。", L::critical,
     false},
    {201, "电机过流",
     "系统检测到左轮或右轮至少1个电机出现过流，且PSB固件版本低于V1.12.0对应版本。为防止意外，车辆已停止动力输出。",
     L::critical, false},
}};

// The translation when the table has one, else the fallback.
QString translatedOr(const Translator& t, const QString& key, const QString& fallback) {
    // A result equal to the key is treated as a missing translation, just like an empty one.
    const QString text = t.translate(key);
    return text.isEmpty() || text == key ? fallback : text;
}
} // namespace

QString faultLevelText(FaultLevel level) { return QStringLiteral("FaultLevel.") + QLatin1String(faultLevelName(level)); }

const char* faultLevelName(FaultLevel level) {
    switch (level) {
    case FaultLevel::critical: return "critical";
    case FaultLevel::warning: return "warning";
    case FaultLevel::info: return "info";
    }
    // Reached only by a value outside the enum; it agrees with the level of an unknown code.
    return "warning";
}

// A linear search over the few rows. The pointer refers to the static table, so it stays valid
// while the program runs and must not be deleted.
const FaultCodeInfo* faultCodeInfo(qint64 code) {
    for (const FaultCodeInfo& row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

const std::vector<FaultCheckGroup>& faultCheckGroups() {
    // Built on the first call and shared afterwards. The codes are listed by hand and not derived
    // from the table, so a new row does not appear here by itself.
    static const std::vector<FaultCheckGroup> groups = {
        {"checkLabel_joystick", {10}},
        {"checkLabel_motorController", {20, 21, 22, 23, 27, 28, 29, 201}},
        {"checkLabel_motorTemp", {24, 25, 26}},
        {"checkLabel_radar", {30, 31, 32}},
        {"checkLabel_rearCamera", {40}},
        {"checkLabel_network", {50}},
        {"checkLabel_wifi", {60}},
        {"checkLabel_motionSensor", {70}},
        {"checkLabel_battery", {81}},
        {"checkLabel_navigation", {100}},
    };
    return groups;
}

FaultLevel faultLevelOf(const FaultCodeInfo* info) { return info ? info->level : FaultLevel::warning; }
bool faultIsAlert(const FaultCodeInfo* info) { return info && info->isAlert; }

// The code is needed only without a row: 999 gives "未知故障 (code=999)".
QString faultChineseTitle(qint64 code, const FaultCodeInfo* info) {
    if (info) return QString::fromUtf8(info->title);
    return QStringLiteral("未知故障 (code=") + QString::number(code) + QLatin1Char(')');
}

QString faultChineseDescription(const FaultCodeInfo* info) {
    return info ? QString::fromUtf8(info->description) : QStringLiteral("未知故障码，请联系技术支持。");
}

// The key is built from the code alone, so a translation is found even for a code without a row;
// faultTitle_24 is the key for code 24.
QString faultTitleText(const Translator& t, qint64 code, const FaultCodeInfo* info) {
    return translatedOr(t, QStringLiteral("faultTitle_") + QString::number(code), faultChineseTitle(code, info));
}

QString faultDescriptionText(const Translator& t, qint64 code, const FaultCodeInfo* info) {
    return translatedOr(t, QStringLiteral("faultDesc_") + QString::number(code), faultChineseDescription(info));
}

QString faultLevelLabelKey(const FaultCodeInfo* info) {
    // Tested before the level, because the alert rows are critical too: code 24 would otherwise be
    // labelled critical.
    if (faultIsAlert(info)) return QStringLiteral("faultLevelAlert");
    if (faultLevelOf(info) == FaultLevel::critical) return QStringLiteral("faultLevelCritical");
    // Info has no label of its own, so code 60 ends here as well.
    return QStringLiteral("faultLevelWarning");
}

namespace {
// The last moment of the year 9999 (UTC): later times have no four-digit
// year, neither on the card nor in the cloud's ISO-8601 text.
constexpr qint64 kMaxDateMs = 253'402'300'799'999;
} // namespace

std::optional<QDateTime> faultTimeFromMs(qint64 ms) {
    // Zero and negative stamps mean no time, so the epoch itself is not accepted.
    if (ms < 1 || ms > kMaxDateMs) return std::nullopt;
    QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (!t.isValid()) return std::nullopt;
    return t;
}

std::optional<QDateTime> faultTimeFromSeconds(qint64 seconds) {
    // The limit is divided instead of multiplying the input, which keeps a huge value from
    // overflowing. The largest accepted stamp is 253402300799 seconds, and times 1000 it is still
    // within the millisecond limit.
    if (seconds < 1 || seconds > kMaxDateMs / 1000) return std::nullopt;
    return faultTimeFromMs(seconds * 1000);
}

QString formatFaultTime(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return QStringLiteral("--");
    // Converted before the year is checked, since the shown year is the local one and can differ
    // from the UTC year.
    const QDateTime local = time->toLocalTime();
    // The end of 9999 (UTC) is the next year east of UTC: a date the
    // four-digit form cannot hold is shown as no time, never as a fifth digit.
    if (local.date().year() < 1 || local.date().year() > 9999) return QStringLiteral("--");
    QString out;
    // Room for ten characters of date, a space and eight of time.
    out.reserve(19);
    timetext::appendDate(out, local.date(), 1);
    out += QLatin1Char(' ');
    timetext::appendTime(out, local.time());
    return out;
}

// Unlike the fault texts this has no fallback: the translator's answer is returned as it is.
QString checkGroupLabel(const Translator& t, const QString& labelKey) { return t.translate(labelKey); }
