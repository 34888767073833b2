#pragma once

#include "cloud/HttpClient.h"
#include "core/Json.h"

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// One vehicle record of the vehicle cloud.
struct TrevimInfo {
    QString trevimSn;
    QString adbToken; // the vehicle's adb authentication code: never log it
};

// One result of the vehicle search.
struct TrevimSnEntry {
    QString trevimSn;
    qint64 bindStatus = 0;
    bool operator==(const TrevimSnEntry&) const = default;
};

// A failure whose message is a text for the user. Its text form is
// "Exception: " + message; callers strip that prefix before showing it.
class ZuvApiError : public std::runtime_error {
public:
    explicit ZuvApiError(QString message);
    const QString& message() const { return _message; }
    QString toString() const { return QStringLiteral("Exception: ") + _message; }

private:
    QString _message;
};

// The cloud answered, with an error of its own ("code" not 0) rather than a
// failed transport.
class ZuvApiBusinessError : public ZuvApiError {
public:
    using ZuvApiError::ZuvApiError;
};

// The readers of the vehicle cloud's replies (a gateway page never reaches
// them): the reply as a JSON object, the vehicle record, the search results,
// the region (none when the reply names none or is a business error) and the
// package details (none likewise). A reply they cannot use throws the JSON
// reader's error or json::TypeError; a business error of the search throws
// ZuvApiError.
namespace zuvreplies {

Json readReplyObject(const HttpResponse& response);
TrevimInfo readTrevimInfo(const HttpResponse& response);
QList<TrevimSnEntry> readTrevimSnList(const HttpResponse& response);
std::optional<QString> readTrevimRegion(const HttpResponse& response);
std::optional<Json> readOtaPkgInfo(const HttpResponse& response);

} // namespace zuvreplies
