#include "cloud/EventRecord.h"

#include "core/Crypto.h"
#include "core/SimpleLogger.h"

#include <QRegularExpression>
#include <QStringList>

namespace eventrecord {

namespace {

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Date, time and six-digit fraction of t in local time, and its UTC offset in seconds.
QString localStamp(Clock::TimePoint t, QChar dateTimeSeparator, int* offsetSeconds) {
    const qint64 micros = t.time_since_epoch().count();
    qint64 secs = micros / 1000000;
    qint64 frac = micros % 1000000;
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
    if (offsetSeconds) *offsetSeconds = local.offsetFromUtc();
    const QDate d = local.date();
    const QTime tm = local.time();
    return QStringLiteral("%1-%2-%3%4%5:%6:%7.%8")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()))
        .arg(dateTimeSeparator)
        .arg(twoDigits(tm.hour()), twoDigits(tm.minute()), twoDigits(tm.second()))
        .arg(frac, 6, 10, QLatin1Char('0'));
}

} // namespace

bool matchesNamePattern(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(?:_[a-z0-9]+)*$"));
    return re.match(s).hasMatch();
}

bool isValidType(const QString& type) {
    return type.size() <= maxTypeLength && matchesNamePattern(type);
}

Json sanitizeProps(const Json& props, const QString& type) {
    Json out = Json::object();
    if (!props.is_object()) return out;
    for (auto it = props.begin(); it != props.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const Json& v = it.value();
        if (key.size() > maxPropKeyLength || !matchesNamePattern(key)) {
            SimpleLogger::warn(QStringLiteral("[埋点] props key 非法，已跳过 event=%1 key=%2").arg(type, key));
            continue;
        }
        if (v.is_boolean() || v.is_number()) {
            out[it.key()] = v;
        } else if (v.is_string()) {
            if (QString::fromStdString(v.get<std::string>()).size() <= maxPropTextLength) {
                out[it.key()] = v;
            } else {
                SimpleLogger::warn(QStringLiteral("[埋点] props 字符串过长，已跳过 event=%1 key=%2").arg(type, key));
            }
        } else if (v.is_null()) {
            continue;
        } else {
            SimpleLogger::warn(QStringLiteral("[埋点] props 类型不可统计，已跳过 event=%1 key=%2 type=%3")
                                   .arg(type, key, QString::fromUtf8(v.type_name())));
        }
    }
    return out;
}

QString makeEventId(const QString& type, qint64 micros) {
    const QString seed = crypto::uuidV4() + type + QString::number(micros);
    return crypto::sha256Hex(seed.toUtf8()).left(32);
}

QString formatEventTime(Clock::TimePoint t) {
    int offset = 0;
    const QString stamp = localStamp(t, QLatin1Char('T'), &offset);
    const int abs = offset < 0 ? -offset : offset;
    return stamp + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(abs / 3600) + QLatin1Char(':') +
           twoDigits((abs % 3600) / 60);
}

QString formatLogTime(Clock::TimePoint t) {
    return localStamp(t, QLatin1Char(' '), nullptr);
}

QString osVersionText(const QString& v) {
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
    if (parts.isEmpty()) return normalized;
    if (parts.size() == 1) return parts.first().toLower();
    const QString last = parts.last();
    return parts.first().toLower() + QLatin1Char('_') + (last.size() == 2 ? last.toUpper() : last);
}

QString computeUfid(const QByteArray& key, const QString& userId) {
    return crypto::hmacSha256Hex(key, userId.toUtf8()).left(32);
}

Json trevimBlock(const VehicleContext& v) {
    auto text = [](const std::optional<QString>& s) { return s ? s->toStdString() : std::string(); };
    std::string net = "unknown";
    std::string nets = "unknown";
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
    const QString masked = s.size() > 6 ? s.left(6) + QStringLiteral("...len=%1").arg(s.size())
                                        : QStringLiteral("***len=%1").arg(s.size());
    return masked.toStdString();
}

QString logText(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromUtf8(json::dump(v));
}

} // namespace eventrecord
