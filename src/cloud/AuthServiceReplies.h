#pragma once

#include "core/Json.h"

#include <QString>
#include <optional>

// The readers of the dealer cloud's login and refresh replies.
namespace authreplies {

// "detail", else "message" of a JSON object, else the body's text form.
QString errorDetail(const Json& body);
// The three fields of a login or refresh reply; a reply that is no object
// fails with notObject, a field of another type with json::TypeError.
struct TokenReply {
    std::optional<QString> access;
    std::optional<QString> refresh;
    std::optional<Json> user;
};
TokenReply readTokenReply(const Json& reply, const char* notObject);
// A reply field as text ("10001" for a number), or the fallback when missing.
QString fieldText(const std::optional<Json>& obj, const char* key, const QString& fallback);

} // namespace authreplies
