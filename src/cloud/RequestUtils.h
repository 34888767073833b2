#pragma once

#include "cloud/HttpClient.h"
#include "core/Json.h"

#include <QString>
#include <stdexcept>

// A caller's argument that cannot be used; thrown before anything is sent.
class InvalidArgumentError : public std::invalid_argument {
public:
    InvalidArgumentError(QString name, QString message, QString invalidValue);
    const QString& name() const { return _name; }
    const QString& message() const { return _message; }
    const QString& invalidValue() const { return _invalidValue; }

private:
    QString _name;
    QString _message;
    QString _invalidValue;
};

// The two request-signing keys (32-character texts, used as their UTF-8
// bytes). The build settings unless replaced.
struct SigningKeys {
    QString testKey;
    QString releaseKey;
    static SigningKeys fromBuild();
    static const SigningKeys& current();
    static void setCurrent(std::optional<SigningKeys> keys); // nullopt restores the build settings
};

// {"X-Timestamp", "X-Signature"} for the exact body text that is sent (the
// empty text without a body); isTest selects the test key. The time comes
// from Clock::instance().
HttpHeaders signRequest(const QByteArray& signedText, bool isTest);
inline HttpHeaders signRequest(const QString& signedText, bool isTest) { return signRequest(signedText.toUtf8(), isTest); }
// The same with an explicit key and timestamp (whole seconds).
HttpHeaders signRequestWith(const QByteArray& signedText, const QString& key, qint64 timestampSeconds);

// Decodes a reply that arrived as text; throws the JSON reader's error.
Json parseJsonText(const QString& text);

// The reply body as the cloud conventions see it: null when empty, the decoded
// JSON for a JSON content type (throws when malformed), else a JSON string of the text.
Json decodeResponseBody(const HttpResponse& response);
// The same without throwing: malformed JSON becomes its text.
Json decodeResponseBodyLenient(const HttpResponse& response);

// A text reply whose trimmed start is "<!doctype html" (exact case). With
// lenient, "<!DOCTYPE html" and "<html" count too.
bool isGatewayPage(const QString& text, bool lenient = false);

// The text form of a JSON value in log lines: strings bare, null as "null".
QString jsonText(const Json& value);
