// The reading rules of the tab's two replies, apart from the page so that
// they build on their own.
#include "settings/kelvarr/KelvarrSettingsPageState.h"
#include "core/ErrorText.h"

#include "core/Preferences.h"
#include "core/SimpleLogger.h"
#include "settings/kelvarr/SensitivityLevel.h"

#include <algorithm>

qint64 KelvarrSettingsPageState::readDistance(const Json& data) {
    // An absent distance reads as 10, while one outside the range moves to its nearer end: 25
    // becomes 20 and -3 becomes 0. A value of the wrong type throws, which load shows as a failed
    // read.
    return std::clamp<qint64>(json::optInt(data, "distance_cm").value_or(defaultDistance), 0, 20);
}

qint64 KelvarrSettingsPageState::readLevelIndex(const Json& data, qint64* mode) {
    const qint64 code = json::optInt(data, "mode").value_or(0);
    // The caller gets the raw code, 0 if absent, so the log can show what was read beside the
    // index it led to.
    if (mode) *mode = code;
    return sensitivity::indexOf(sensitivity::fromWireCode(code));
}

QString KelvarrSettingsPageState::pendingText(const Pending& pending) {
    return QString::fromUtf8(json::dump(Json{{"sn", pending.serial.toStdString()}, {"distance_cm", pending.distanceCm}}));
}

std::optional<KelvarrSettingsPageState::Pending> KelvarrSettingsPageState::readPending(const QString& text) {
    const std::optional<Json> value = json::tryParse(text.toUtf8());
    if (!value || !value->is_object()) return std::nullopt;
    try {
        // A missing or mistyped field throws, and the catch below turns that into no entry, the
        // same answer as for text that doesn't parse. Out-of-range distances are rejected rather
        // than clamped: 21 gives none, not 20.
        Pending pending{json::reqString(*value, "sn"), json::reqInt(*value, "distance_cm")};
        // The tab saves only what the vehicle can take.
        if (pending.distanceCm < 0 || pending.distanceCm > 20) return std::nullopt;
        return pending;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<qint64> KelvarrSettingsPageState::pendingFor(const Preferences& prefs, const QString& serial) {
    try {
        std::optional<Pending> pending;
        // The text form takes precedence. If it exists but can't be read, the earlier two-key form
        // isn't tried and the result is none.
        if (const std::optional<QString> text = prefs.getString(pendingKey)) {
            pending = readPending(*text);
            if (!pending) SimpleLogger::warn(QStringLiteral("[Kelvarr] pending 无法识别，忽略: ") + *text);
        } else if (const std::optional<qint64> legacy = prefs.getInt(pendingKey)) {
            // As earlier versions kept it: the distance and its vehicle in two keys.
            if (const std::optional<QString> savedOn = prefs.getString(legacyPendingSerialKey);
                savedOn && *legacy >= 0 && *legacy <= 20)
                pending = Pending{*savedOn, *legacy};
        }
        // An empty serial matches nothing, not even an entry stored with an empty one. An entry
        // for another vehicle is passed over but not deleted, so it is found again when that
        // vehicle is back, unless a save on another one has replaced it.
        if (!pending || serial.isEmpty() || pending->serial != serial) return std::nullopt;
        return pending->distanceCm;
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Kelvarr] 读取 pending 失败: ") + errortext::what(e));
        return std::nullopt;
    }
}
