#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class Translator;

// Severity of a fault, in this order.
enum class FaultLevel { critical, warning, info };

// "FaultLevel.critical" and so on.
QString faultLevelText(FaultLevel level);
// "critical", "warning" or "info", the form the usage events carry.
const char* faultLevelName(FaultLevel level);

// One row of the tool's catalogue of fault codes. The Chinese texts are what
// the dealer cloud receives, whatever language the tool shows.
struct FaultCodeInfo {
    int code;
    const char* title;
    const char* description;
    FaultLevel level;
    bool isAlert; // an overheating that clears after cooling
};

// The row of a code, or none: a code outside the catalogue.
const FaultCodeInfo* faultCodeInfo(qint64 code);

// One row of the diagnosis progress list.
struct FaultCheckGroup {
    const char* labelKey;
    std::vector<int> codes;
};
// The ten groups in display order; together they hold every code of the table once.
const std::vector<FaultCheckGroup>& faultCheckGroups();

// How a fault counts wherever it is counted or coloured: without a row it is
// a warning and no alert.
FaultLevel faultLevelOf(const FaultCodeInfo* info);
bool faultIsAlert(const FaultCodeInfo* info);

// One active fault of the connected vehicle.
struct DetectedFault {
    qint64 code = 0;
    QDateTime time; // local
    const FaultCodeInfo* info = nullptr;
};

// The translated title, else the row's, else "未知故障 (code=<code>)" in every language.
QString faultTitleText(const Translator& t, qint64 code, const FaultCodeInfo* info);
// The same for the description; "未知故障码，请联系技术支持。" without a row.
QString faultDescriptionText(const Translator& t, qint64 code, const FaultCodeInfo* info);
// The Chinese texts of the catalogue, with the same fallbacks, whatever the language.
QString faultChineseTitle(qint64 code, const FaultCodeInfo* info);
QString faultChineseDescription(const FaultCodeInfo* info);
// "faultLevelAlert", "faultLevelCritical" or "faultLevelWarning" (also for info and no row).
QString faultLevelLabelKey(const FaultCodeInfo* info);
// The local time of a vehicle's stamp in milliseconds since the epoch; none
// below 1 or beyond the end of the year 9999 (UTC), the last time with a
// four-digit year (a vehicle's value is never trusted to fit).
std::optional<QDateTime> faultTimeFromMs(qint64 ms);
// The same for a stamp in seconds, checked before it is multiplied.
std::optional<QDateTime> faultTimeFromSeconds(qint64 seconds);
// "2025-03-07 09:05:02" of a local time, the year without leading zeros; "--" for
// none and for a local date outside the years 1 to 9999.
QString formatFaultTime(const std::optional<QDateTime>& time);
QString checkGroupLabel(const Translator& t, const QString& labelKey);
