/*
 * Turns the HTTP replies of the vehicle cloud into typed results. Each reader first gets the body
 * as a JSON object through one shared helper, then looks for its fields, in part under "data" and
 * in part at the top level. The search, region and package readers check the reply's "code" before
 * its fields: the search throws on a business error, while the other two log it and return no
 * value. Nothing is kept between calls.
 */
#include "cloud/ZuvApiReplies.h"

#include "cloud/RequestUtils.h"
#include "core/SimpleLogger.h"

namespace {

// The reply as a JSON object; decoding and type errors reach the caller.
Json replyObject(const HttpResponse& response) {
    // A body declared as JSON is parsed as it stands; any other goes through text() first.
    const Json body = response.isJson() ? json::parse(response.body) : parseJsonText(response.text());
    if (!body.is_object()) throw json::TypeError("响应不是 JSON 对象");
    return body;
}

// "code" present and not 0.
bool isBusinessError(const Json& reply) {
    // An absent or null code counts as success, and so does the number 0. A code of any other type
    // is an error, even the string "0".
    if (!reply.contains("code") || reply["code"].is_null()) return false;
    const Json& code = reply["code"];
    return !(code.is_number() && code == 0);
}

// Empty when msg is absent, null or blank, which readTrevimSnList takes as the cue to build its
// own text from the code.
QString trimmedMsg(const Json& reply) {
    if (!reply.contains("msg") || reply["msg"].is_null()) return {};
    return jsonText(reply["msg"]).trimmed();
}

QString textOrEmpty(const Json& obj, const char* key) { return json::optString(obj, key).value_or(QString()); }

} // namespace

// The base is initialised before the member, so the text is copied out for what() before message
// is moved away.
ZuvApiError::ZuvApiError(QString message) : std::runtime_error(message.toStdString()), _message(std::move(message)) {}

namespace zuvreplies {

Json readReplyObject(const HttpResponse& response) { return replyObject(response); }

// There is no check of "code" here: a business error that carries no record ends in the TypeError
// below.
TrevimInfo readTrevimInfo(const HttpResponse& response) {
    const Json reply = replyObject(response);
    const Json& holder = (reply.contains("data") && reply["data"].is_object()) ? reply["data"] : reply;
    const std::optional<Json> record = json::optObject(holder, "trevim");
    if (!record) throw json::TypeError("trevim: 缺少车辆记录");
    // The values are dropped; the calls matter only for the errors they can raise on these fields
    // before a result is built.
    for (const char* key : {"trevim_name", "trevim_model", "trevim_version", "bt_token"}) json::optString(*record, key);
    return TrevimInfo{textOrEmpty(*record, "trevim_sn"), textOrEmpty(*record, "adb_token")};
}

QList<TrevimSnEntry> readTrevimSnList(const HttpResponse& response) {
    const Json reply = replyObject(response);
    if (isBusinessError(reply)) {
        const QString code = jsonText(reply["code"]);
        const QString msg = trimmedMsg(reply);
        SimpleLogger::warn(QStringLiteral("[ZuvApi] 业务错误 code=") + code + QStringLiteral(" msg=") + msg);
        throw ZuvApiBusinessError(msg.isEmpty() ? QStringLiteral("接口返回错误 (code=") + code + QLatin1Char(')') : msg);
    }
    // The list may sit inside "data" or directly in the reply, so one reference covers both
    // layouts.
    const Json& body = (reply.contains("data") && reply["data"].is_object()) ? reply["data"] : reply;
    QList<TrevimSnEntry> entries;
    if (body.contains("trevim_list")) {
        const std::optional<Json> list = json::optArray(body, "trevim_list");
        // Once the key is present it must hold a list; the single-record form below is not tried
        // in its place.
        if (!list) throw json::TypeError("trevim_list: 不是列表");
        SimpleLogger::info(QStringLiteral("[ZuvApi] trevim_list 条数=") + QString::number(list->size()));
        for (const Json& m : *list) {
            if (!m.is_object()) throw json::TypeError("trevim_list: 条目不是对象");
            Json inner = m;
            if (m.contains("trevim")) {
                const std::optional<Json> t = json::optObject(m, "trevim");
                if (!t) throw json::TypeError("trevim: 不是对象");
                inner = *t;
            }
            QString sn;
            // The entry's own serial number wins over the nested one, but bind_status is read from
            // the nested record when there is one. An entry with trevim_sn "A" around a trevim
            // with trevim_sn "B" and bind_status 1 gives {"A", 1}.
            if (m.contains("trevim_sn") && m["trevim_sn"].is_string() && !m["trevim_sn"].get<std::string>().empty())
                sn = QString::fromStdString(m["trevim_sn"].get<std::string>());
            else
                sn = textOrEmpty(inner, "trevim_sn");
            const qint64 bind = json::optInt(inner, "bind_status").value_or(0);
            // Entries without a serial number are dropped, so the result can be shorter than the
            // count logged above.
            if (!sn.isEmpty()) entries.append({sn, bind});
        }
        return entries;
    }
    if (body.contains("trevim") && body["trevim"].is_object()) {
        const Json& t = body["trevim"];
        TrevimSnEntry entry{textOrEmpty(t, "trevim_sn"), json::optInt(t, "bind_status").value_or(0)};
        if (!entry.trevimSn.isEmpty()) entries.append(entry);
        return entries;
    }
    SimpleLogger::warn(QStringLiteral("[ZuvApi] 未识别的响应结构: ") + SimpleLogger::excerpt(jsonText(body)));
    // An unknown layout gives the same empty list as a search without hits; only the log tells
    // them apart.
    return entries;
}

std::optional<QString> readTrevimRegion(const HttpResponse& response) {
    const Json reply = replyObject(response);
    if (isBusinessError(reply)) {
        SimpleLogger::warn(QStringLiteral("[ZuvApi] trevim_guard_data 业务错误 code=") + jsonText(reply["code"]) +
                           QStringLiteral(" msg=") + trimmedMsg(reply));
        return std::nullopt;
    }
    QString region;
    if (reply.contains("data") && reply["data"].is_object()) {
        const Json& data = reply["data"];
        region = textOrEmpty(data, "trevim_region");
        // The nested record is a fallback, asked only when "data" itself names no region.
        if (region.isEmpty() && data.contains("trevim") && data["trevim"].is_object())
            region = textOrEmpty(data["trevim"], "trevim_region");
    }
    if (!region.isEmpty()) {
        SimpleLogger::info(QStringLiteral("[ZuvApi] trevim_guard_data region=") + region);
        return region;
    }
    SimpleLogger::warn(QStringLiteral("[ZuvApi] trevim_guard_data 未返回 trevim_region, body=") + SimpleLogger::excerpt(jsonText(reply)));
    return std::nullopt;
}

std::optional<Json> readOtaPkgInfo(const HttpResponse& response) {
    const Json reply = replyObject(response);
    if (isBusinessError(reply)) {
        SimpleLogger::warn(QStringLiteral("[ZuvApi] ota_pkg_info 业务错误 code=") + jsonText(reply["code"]) +
                           QStringLiteral(" msg=") + trimmedMsg(reply));
        return std::nullopt;
    }
    // Each level is checked before the next is indexed, and the package is copied into the result,
    // so it outlives the local reply.
    if (reply.contains("data") && reply["data"].is_object() && reply["data"].contains("ota_pkg") &&
        reply["data"]["ota_pkg"].is_object())
        return reply["data"]["ota_pkg"];
    SimpleLogger::warn(QStringLiteral("[ZuvApi] ota_pkg_info 响应中无 ota_pkg 字段"));
    return std::nullopt;
}

} // namespace zuvreplies
