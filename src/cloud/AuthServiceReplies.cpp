/*
 * Reads tokens, single fields and error texts out of reply JSON; in fieldText and errorDetail a
 * null counts the same as a missing key.
 */
#include "cloud/AuthServiceReplies.h"

#include "cloud/RequestUtils.h"

namespace authreplies {

TokenReply readTokenReply(const Json& reply, const char* notObject) {
    if (!reply.is_object()) throw std::runtime_error(notObject);
    return TokenReply{json::optString(reply, "access_token"), json::optString(reply, "refresh_token"),
                      json::optObject(reply, "user")};
}

QString fieldText(const std::optional<Json>& obj, const char* key, const QString& fallback) {
    if (!obj || !obj->is_object() || !obj->contains(key) || (*obj)[key].is_null()) return fallback;
    const Json& v = (*obj)[key];
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromUtf8(json::dump(v));
}

QString errorDetail(const Json& body) {
    if (body.is_null()) return {};
    if (body.is_object()) {
        // A null "detail" does not end the search, so "message" is still tried. An object with
        // neither gives an empty text, not its JSON.
        for (const char* key : {"detail", "message"}) {
            if (body.contains(key) && !body[key].is_null()) return jsonText(body[key]);
        }
        return {};
    }
    return jsonText(body);
}

} // namespace authreplies
