// The readers of the self-update answer and its version texts, apart from the
// service so that they build without the network.
#include "cloud/AppUpdateService.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr qint64 kSkipQuietMicros = 604800000000LL; // 7 days
} // namespace


ParsedVersion parseVersion(const QString& text) {
    static const QRegularExpression leadingV(QStringLiteral("^[vV]"));
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    QString s = text.trimmed().remove(leadingV);
    s = s.section(QLatin1Char('+'), 0, 0);
    const QStringList parts = s.split(QLatin1Char('.'));
    qint64 n[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        QString digits = parts[i];
        digits.remove(nonDigits);
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        n[i] = ok ? v : 0;
    }
    return {n[0], n[1], n[2]};
}

bool isNewerVersion(const QString& current, const QString& latest) { return parseVersion(latest) > parseVersion(current); }

QString stripVersionPrefix(const QString& text) {
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V'))) return text.mid(1);
    return text;
}

bool isSkipStillActive(std::optional<qint64> skippedAtMs, qint64 nowMicros) {
    if (!skippedAtMs) return false;
    // The stored time is anybody's number: compared in whole milliseconds, where
    // nothing overflows. Less than 7 days before now, to the microsecond, is
    // the same as after the millisecond that now falls in, less 7 days.
    const qint64 nowMs = nowMicros / 1000 - (nowMicros % 1000 < 0 ? 1 : 0);
    return *skippedAtMs > nowMs - kSkipQuietMicros / 1000;
}

QString installerFileName(const AppUpdateInfo& info) {
    if (info.winFileName) {
        QString name = info.winFileName->trimmed();
        // Only the last part names the file: after a folder separator, and
        // after a drive ("C:evil.exe" is relative to drive C's current folder).
        name = name.mid(std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                                  name.lastIndexOf(QLatin1Char(':'))}) + 1);
        const bool plain = std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
        if (plain && name.size() > 4 && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) return name;
    }
    // The version is the cloud's text too: it names the file, never a folder.
    QString version = info.latestVersion;
    for (QChar& c : version)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return QStringLiteral("Dravenly_") + version + QStringLiteral(".exe");
}

bool isAllowedDownloadUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress addr(url.host());
    return !addr.isNull() && addr.isLoopback();
}

Json readLatestAnswer(const QByteArray& body) {
    Json answer = json::parse(body);
    if (!answer.is_object()) throw std::runtime_error("latest 接口返回的不是 JSON 对象");
    return answer;
}

QString latestVersionOf(const Json& answer) { return json::optString(answer, "version").value_or(QString()).trimmed(); }

std::optional<AppUpdateInfo> updateInfoOf(const Json& answer, const QString& currentVersion) {
    const QString path = json::optString(answer, "download_path").value_or(QString()).trimmed();
    if (path.isEmpty()) return std::nullopt;
    AppUpdateInfo info;
    info.latestVersion = latestVersionOf(answer);
    info.currentVersion = currentVersion;
    info.downloadUrl = path + QStringLiteral("?platform=windows");
    info.changelog = json::optString(answer, "changelog");
    info.winFileName = json::optString(answer, "win_file_name");
    info.winFileSize = json::optInt(answer, "win_file_size");
    info.winFileMd5 = json::optString(answer, "win_file_md5");
    return info;
}
