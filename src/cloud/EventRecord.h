#pragma once

#include "core/Clock.h"
#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Building blocks of a usage-event record and of an upload batch. Pure
// functions, except that sanitizeProps writes its WARN lines.
namespace eventrecord {

inline constexpr int maxTypeLength = 32;
inline constexpr int maxPropKeyLength = 64;
inline constexpr int maxPropTextLength = 128;

// Small letters and digits in groups joined by single underscores.
bool matchesNamePattern(const QString& s);
// "dpc_" + name, when that is a valid event type.
bool isValidType(const QString& type);

// Keeps booleans, numbers and texts of at most 128 characters under valid keys,
// in the given order; drops nulls silently and the rest with a WARN line.
Json sanitizeProps(const Json& props, const QString& type);

// First 32 hex characters of SHA-256(uuid v4 + type + micros).
QString makeEventId(const QString& type, qint64 micros);

// Local time with microseconds and the UTC offset: 2026-03-07T14:05:09.123456+08:00.
QString formatEventTime(Clock::TimePoint t);
// Local time for log lines: 2026-03-07 14:05:09.123456.
QString formatLogTime(Clock::TimePoint t);

// "Windows <x>[ Build <b>]" from the platform's version text.
QString osVersionText(const QString& platformVersion);
// en-us -> en_US, zh_Hans_CN -> zh_CN, zh_Hans stays.
QString localeTag(const QString& localeName);

// First 32 hex characters of HMAC-SHA256(key, userId).
QString computeUfid(const QByteArray& key, const QString& userId);

// What the connected vehicle told about itself; none where it told nothing.
struct VehicleContext {
    std::optional<QString> region, model, version, dfid, dhid, lang, cdata, tz;
    int networkType = 0;
};

// The "trevim" block, every field a text (empty where the context has none).
Json trevimBlock(const VehicleContext& vehicle);

// The logged form of a text in the test region: first 6 characters + "...len=N",
// or "***len=N" for 6 or fewer; empty texts and other values unchanged.
Json maskValue(const Json& v);

// A value as log text: a JSON string without its quotes, anything else as JSON.
QString logText(const Json& v);

// The region a trevim block names: its "region" when that is a string.
std::optional<QString> blockRegion(const Json& block);
// A block's region for a log line: "missing" when there is no block or it
// names none (absent or null), else the region as logText writes it.
QString regionLabel(const Json* block);

} // namespace eventrecord
