/*
 * Signs request texts and decodes reply bodies for the cloud calls. signRequest() brings together
 * the clock and the current key and leaves the hashing to signRequestWith(); the body decoders
 * choose between JSON and plain text by content type. The key override is process-wide, so
 * replacing it affects every later signature made through signRequest().
 */
#include "cloud/RequestUtils.h"

#include "BuildConfig.h"
#include "core/Clock.h"
#include "core/Crypto.h"

#include <chrono>

// The base copies the three texts before the members move them away; the base always comes first.
InvalidArgumentError::InvalidArgumentError(QString name, QString message, QString invalidValue)
    : std::invalid_argument(QStringLiteral("Invalid argument (%1): %2: \"%3\"")
                                .arg(name, message, invalidValue)
                                .toStdString()),
      _name(std::move(name)),
      _message(std::move(message)),
      _invalidValue(std::move(invalidValue)) {}

namespace {
// Built at the first call, so it is ready even for code that runs during static initialisation.
std::optional<SigningKeys>& overriddenKeys() {
    static std::optional<SigningKeys> keys;
    return keys;
}
} // namespace

SigningKeys SigningKeys::fromBuild() {
    return {QString::fromUtf8(buildconfig::signKeyTest), QString::fromUtf8(buildconfig::signKeyProd)};
}

const SigningKeys& SigningKeys::current() {
    static const SigningKeys build = fromBuild();
    // The result refers to the stored keys, so use it at once: a later setCurrent() changes or
    // removes the override behind it.
    return overriddenKeys() ? *overriddenKeys() : build;
}

void SigningKeys::setCurrent(std::optional<SigningKeys> keys) { overriddenKeys() = std::move(keys); }

HttpHeaders signRequestWith(const QByteArray& signedText, const QString& key, qint64 timestampSeconds) {
    const QByteArray timestamp = QByteArray::number(timestampSeconds);
    // The decimal timestamp goes straight before the text with no separator: 1700000000 and {} are
    // signed as 1700000000{}. The header below must carry the same digits, or the signature cannot
    // be recomputed.
    const QString signature = crypto::hmacSha256Hex(key.toUtf8(), timestamp + signedText);
    return {{QStringLiteral("X-Timestamp"), QString::fromLatin1(timestamp)},
            {QStringLiteral("X-Signature"), signature}};
}

HttpHeaders signRequest(const QByteArray& signedText, bool isTest) {
    const auto micros = Clock::instance().now().time_since_epoch();
    // Integer division drops the fraction: 1700000000999 ms becomes 1700000000.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::milliseconds>(micros).count() / 1000;
    const SigningKeys& keys = SigningKeys::current();
    return signRequestWith(signedText, isTest ? keys.testKey : keys.releaseKey, seconds);
}

Json parseJsonText(const QString& text) { return json::parse(text.toUtf8()); }

Json decodeResponseBody(const HttpResponse& response) {
    if (response.body.isEmpty()) return Json();
    if (response.isJson()) return json::parse(response.body);
    return Json(response.body.toStdString());
}

Json decodeResponseBodyLenient(const HttpResponse& response) {
    if (response.body.isEmpty()) return Json();
    if (response.isJson()) {
        if (auto parsed = json::tryParse(response.body)) return *parsed;
    }
    return Json(response.body.toStdString());
}

bool isGatewayPage(const QString& text, bool lenient) {
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("<!doctype html"))) return true;
    return lenient && (t.startsWith(QLatin1String("<!DOCTYPE html")) || t.startsWith(QLatin1String("<html")));
}

QString jsonText(const Json& value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromUtf8(json::dump(value));
}
