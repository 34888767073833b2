/*
 * Builds the parts of a usage event: checked properties, ids, time stamps, platform texts and the
 * vehicle block, plus the masked and plain forms that log lines show. The two time formats share
 * localStamp, which caches the last converted second per thread. Names and property keys go
 * through one pattern check, matchesPattern, for UTF-16 and UTF-8 text alike. Event ids hash a
 * random UUID drawn from a per-thread pool. Input that does not fit is dropped or replaced by a
 * fallback text instead of raising an error.
 */
#include "cloud/EventRecord.h"

#include "core/Crypto.h"
#include "core/TimeText.h"
#include "core/SimpleLogger.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <limits>
#include <string>

namespace eventrecord {

namespace {

// The local conversion of one second, kept: it depends only on the second and
// the zone (TZ, or the system's zone when TZ is not set), and going through
// the zone's rules on every event shows in the bench.
struct SecondCache {
    // A second no real time reaches, so the first call always converts.
    qint64 second = std::numeric_limits<qint64>::min();
    std::optional<std::string> tz; // TZ as of the conversion
    QString date;     // yyyy-MM-dd
    QString time;     // HH:mm:ss
    int offset = 0;   // seconds east of UTC
};

// Date, time and six-digit fraction of t in local time, and its UTC offset in seconds.
QString localStamp(Clock::TimePoint t, QChar dateTimeSeparator, int* offsetSeconds) {
    const qint64 micros = t.time_since_epoch().count();
    qint64 secs = micros / 1000000;
    qint64 frac = micros % 1000000;
    // C++ division rounds toward zero, so times before 1970 need a borrow: -1 microsecond gives
    // secs 0 and frac -1, turned into secs -1 and frac 999999.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    // One cache per thread, so no lock is needed.
    thread_local SecondCache cache;
    const char* tzNow = std::getenv("TZ");
    // Same zone means TZ is unset both times or has the same text both times; an empty TZ is not
    // the same as an unset one.
    const bool sameZone = tzNow ? (cache.tz && *cache.tz == tzNow) : !cache.tz;
    if (cache.second != secs || !sameZone) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
        const QDate d = local.date();
        const QTime tm = local.time();
        QString date;
        date.reserve(10);
        timetext::appendDate(date, d);
        QString time;
        time.reserve(8);
        timetext::appendTime(time, tm);
        cache.date = std::move(date);
        cache.time = std::move(time);
        cache.offset = local.offsetFromUtc();
        cache.second = secs;
        cache.tz = tzNow ? std::optional<std::string>(tzNow) : std::nullopt;
    }
    // The offset is cached with the texts, so a hit returns the offset that was in force at that
    // second.
    if (offsetSeconds) *offsetSeconds = cache.offset;
    QString out;
    out.reserve(32);
    out += cache.date;
    out += dateTimeSeparator;
    out += cache.time;
    out += QLatin1Char('.');
    timetext::appendDigits(out, frac, 6);
    return out;
}

// Small letters and digits in groups joined by single underscores, in ASCII.
template <typename Char>
bool matchesPattern(const Char* s, qsizetype n) {
    if (n == 0) return false;
    // Starting as if after an underscore makes one flag cover all three cases: "_a", "a__b" and
    // "a_" fail, while "a_1" passes. Non-ASCII units match no range and fail too.
    bool afterUnderscore = true; // no leading underscore
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = s[i];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            afterUnderscore = false;
        } else if (c == '_' && !afterUnderscore) {
            afterUnderscore = true;
        } else {
            return false;
        }
    }
    return !afterUnderscore; // no trailing underscore
}

// A UUID version 4 text as crypto::uuidV4 writes it, its random bytes taken
// from a block drawn from the secure source: one draw per event costs more
// than the rest of its id.
QString eventUuid() {
    constexpr int perDraw = 64;
    thread_local QByteArray pool;
    // Starts at the full count, so the first call fills the pool.
    thread_local int used = perDraw;
    if (used == perDraw) {
        pool = crypto::secureRandomBytes(16 * perDraw);
        used = 0;
    }
    // Each 16-byte slice serves one id and is then passed over; after 64 ids the 1024 bytes are
    // used up and the next call draws anew.
    const auto* b = reinterpret_cast<const uchar*>(pool.constData()) + 16 * used++;
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        uchar c = b[i];
        // Only the high half of the byte is fixed: 0xab becomes 0x4b.
        if (i == 6) c = uchar((c & 0x0f) | 0x40); // version 4
        // Only the top two bits are fixed: 0xff becomes 0xbf.
        if (i == 8) c = uchar((c & 0x3f) | 0x80); // variant 10
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(hex[c >> 4]);
        out += QLatin1Char(hex[c & 0x0f]);
    }
    return out;
}

} // namespace

bool matchesNamePattern(const QString& s) {
    return matchesPattern(s.utf16(), s.size());
}

bool isValidType(const QString& type) {
    // The length test comes first, so an overlong text is refused without being scanned.
    return type.size() <= maxTypeLength && matchesNamePattern(type);
}

Json sanitizeProps(const Json& props, const QString& type) {
    Json out = Json::object();
    // Anything but an object, null included, gives an empty object, so callers can rely on the
    // result's type.
    if (!props.is_object()) return out;
    for (auto it = props.begin(); it != props.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        // A key that matches is ASCII, so its bytes are its characters.
        if (key.size() > size_t(maxPropKeyLength) || !matchesPattern(key.data(), qsizetype(key.size()))) {
            SimpleLogger::warn(QStringLiteral("[埋点] props key 非法，已跳过 event=%1 key=%2")
                                   .arg(type, QString::fromStdString(key)));
            continue;
        }
        if (v.is_boolean() || v.is_number()) {
            out[key] = v;
        } else if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            // UTF-8 never has fewer bytes than UTF-16 units: count only long ones.
            if (text.size() <= size_t(maxPropTextLength) ||
                QString::fromStdString(text).size() <= maxPropTextLength) {
                out[key] = v;
            } else {
                SimpleLogger::warn(QStringLiteral("[埋点] props 字符串过长，已跳过 event=%1 key=%2")
                                       .arg(type, QString::fromStdString(key)));
            }
        } else if (v.is_null()) {
            continue;
        } else {
            SimpleLogger::warn(QStringLiteral("[埋点] props 类型不可统计，已跳过 event=%1 key=%2 type=%3")
                                   .arg(type, QString::fromStdString(key), QString::fromUtf8(v.type_name())));
        }
    }
    return out;
}

QString makeEventId(const QString& type, qint64 micros) {
    // The UUID keeps two events of the same type and microsecond apart. The 64 hex digits of the
    // hash are cut to 32, which leaves 128 bits.
    const QString seed = eventUuid() + type + QString::number(micros);
    return crypto::sha256Hex(seed.toUtf8()).left(32);
}

QString formatEventTime(Clock::TimePoint t) {
    int offset = 0;
    QString stamp = localStamp(t, QLatin1Char('T'), &offset);
    // The sign is written separately, since -1800 / 3600 is 0 and would lose it. Example: -12600
    // gives 12600 / 3600 = 3 and 1800 / 60 = 30, hence "-03:30".
    const int abs = offset < 0 ? -offset : offset;
    stamp += offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    timetext::appendDigits(stamp, abs / 3600, 2);
    stamp += QLatin1Char(':');
    timetext::appendDigits(stamp, (abs % 3600) / 60, 2);
    return stamp;
}

QString formatLogTime(Clock::TimePoint t) {
    return localStamp(t, QLatin1Char(' '), nullptr);
}

QString osVersionText(const QString& v) {
    // Takes the number right before "(Build": "10.0 (Build 19045)" gives "Windows 10.0 Build
    // 19045". Without such a match the whole text is kept after "Windows ", and the build is
    // looked for on its own.
    static const QRegularExpression versionRe(QStringLiteral("(\\d+\\.\\d+)\\s+\\(Build"));
    static const QRegularExpression buildRe(QStringLiteral("Build\\s+(\\d+)"));
    const auto vm = versionRe.match(v);
    const QString x = vm.hasMatch() ? vm.captured(1) : v;
    const auto bm = buildRe.match(v);
    const QString b = bm.hasMatch() ? bm.captured(1) : QString();
    return b.isEmpty() ? QStringLiteral("Windows ") + x : QStringLiteral("Windows %1 Build %2").arg(x, b);
}

QString localeTag(const QString& l) {
    QString normalized = l;
    normalized.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = normalized.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // Only separators, or nothing at all: "-" comes back as "_".
    if (parts.isEmpty()) return normalized;
    if (parts.size() == 1) return parts.first().toLower();
    const QString last = parts.last();
    // Just the first and last parts survive, and only a two-character last part is taken as a
    // region and put in capitals.
    return parts.first().toLower() + QLatin1Char('_') + (last.size() == 2 ? last.toUpper() : last);
}

QString computeUfid(const QByteArray& key, const QString& userId) {
    // Keyed and without a random part, so the same key and user always give the same id, while
    // another key gives unrelated ones.
    return crypto::hmacSha256Hex(key, userId.toUtf8()).left(32);
}

Json trevimBlock(const VehicleContext& v) {
    auto text = [](const std::optional<QString>& s) { return s ? s->toStdString() : std::string(); };
    std::string net = "unknown";
    std::string nets = "unknown";
    // net names one network and nets lists them all; they differ only for type 3. The default 0
    // and unlisted types stay "unknown" in both.
    switch (v.networkType) {
    case 1: net = nets = "wifi"; break;
    case 2: net = nets = "cellular"; break;
    case 3:
        net = "wifi";
        nets = "wifi,cellular";
        break;
    default: break;
    }
    Json b = Json::object();
    b["dfid"] = text(v.dfid);
    b["dhid"] = text(v.dhid);
    b["model"] = text(v.model);
    b["romv"] = text(v.version);
    b["net"] = net;
    b["nets"] = nets;
    b["lang"] = text(v.lang);
    b["tz"] = text(v.tz);
    b["region"] = text(v.region);
    b["cdata"] = text(v.cdata);
    return b;
}

Json maskValue(const Json& v) {
    if (!v.is_string()) return v;
    const QString s = QString::fromStdString(v.get<std::string>());
    if (s.isEmpty()) return v;
    // The length counts the whole text: "abcdefg" becomes "abcdef...len=7" and "abc" becomes
    // "***len=3", so a short text shows none of its characters.
    const QString masked = s.size() > 6 ? s.left(6) + QStringLiteral("...len=%1").arg(s.size())
                                        : QStringLiteral("***len=%1").arg(s.size());
    return masked.toStdString();
}

QString logText(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromUtf8(json::dump(v));
}

std::optional<QString> blockRegion(const Json& block) {
    if (!block.is_object()) return std::nullopt;
    const auto r = block.find("region");
    // Stricter than regionLabel: a region of 5 is none here, but "5" in the label.
    if (r == block.end() || !r->is_string()) return std::nullopt;
    return QString::fromStdString(r->get<std::string>());
}

QString regionLabel(const Json* block) {
    // A null pointer and a block that is no object read the same as a block without a region, so
    // log lines need no check of their own.
    if (!block || !block->is_object()) return QStringLiteral("missing");
    const auto r = block->find("region");
    if (r == block->end() || r->is_null()) return QStringLiteral("missing");
    return logText(*r);
}

} // namespace eventrecord
