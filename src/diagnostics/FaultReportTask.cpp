/*
 * Builds the body of a fault report and checks the cloud's answer to it. requestBody relies on
 * epochSeconds and logTypeNames for its values. parseReply goes from the outer shape to the
 * business code to the task id and throws at the first thing that does not hold, and httpErrorText
 * words an HTTP failure for display.
 */
#include "diagnostics/FaultReportTask.h"

#include "cloud/RequestUtils.h"
#include "core/SimpleLogger.h"

// The base class is initialized before the members, so msg is still whole when the text is built
// and is moved from only afterwards.
ServerBusinessError::ServerBusinessError(qint64 code, QString msg)
    : std::runtime_error((QStringLiteral("服务端错误 code=") + QString::number(code) + QStringLiteral(": ") + msg).toStdString()),
      _code(code), _msg(std::move(msg)) {}

// Works on a copy, because remove changes the string in place. "AB-12" becomes "ab12".
QString normalizeTaskId(const QString& raw) { return QString(raw).remove(QLatin1Char('-')).toLower(); }

QStringList logTypeNames(int flags) {
    QStringList names;
    if (flags & faultreport::logSystem) names << QStringLiteral("system");
    if (flags & faultreport::logNavStd) names << QStringLiteral("nav_std");
    if (flags & faultreport::logNavAdv) names << QStringLiteral("nav_adv");
    return names;
}

// Integer division rounds toward zero, so times before 1970 need their own branch to round down:
// -1500 ms gives -(2499 / 1000) = -2, and -1000 ms gives exactly -1.
qint64 epochSeconds(const QDateTime& local) {
    const qint64 ms = local.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

namespace faultreport {

Json requestBody(const QString& serialNumber, const QString& description, const QDateTime& faultDateTime,
                 qint64 logBeforeSeconds, int logTypeFlags, bool requestDeviceLogs) {
    Json body = Json::object();
    body["trevim_sn"] = serialNumber.toStdString();
    body["fault_desc"] = description.toStdString();
    body["fault_start_time"] = epochSeconds(faultDateTime);
    body["fault_images"] = Json::array();
    body["fault_videos"] = Json::array();
    body["log_before_time"] = logBeforeSeconds;
    body["uapp_log_enable"] = 1;
    body["trevim_log_enable"] = requestDeviceLogs ? 1 : 0;
    // Without device logs the type list is left out altogether, not sent empty. Flags 5 would give
    // "system" and "nav_adv".
    if (requestDeviceLogs) {
        Json types = Json::array();
        for (const QString& n : logTypeNames(logTypeFlags)) types.push_back(n.toStdString());
        body["trevim_log_types"] = types;
    }
    return body;
}

FaultReportTask parseReply(const HttpResponse& response, const HttpRequest& request) {
    Json body;
    if (response.isJson()) {
        body = json::parse(response.body);
    } else {
        const QString text = response.text();
        // The gateway page is looked for only when the response is not marked as JSON, and before
        // parsing, so that it surfaces as an HttpError and not as a parse error.
        if (isGatewayPage(text)) throw HttpError(HttpErrorKind::badResponse, QString(), request, response);
        body = parseJsonText(text);
    }
    if (!body.is_object()) throw json::TypeError("fault_report reply is not a JSON object: " + SimpleLogger::excerpt(body.dump()));
    // A missing or null code passes as success; the task id check further down then decides.
    if (body.contains("code") && !body["code"].is_null()) {
        const Json& code = body["code"];
        // Only the integer 0 means success. A text "0" is a type error, not a business error.
        if (!(code.is_number_integer() && code.get<qint64>() == 0)) {
            if (!code.is_number_integer()) throw json::TypeError("\"code\" is not an integer: " + code.dump());
            const Json msg = body.contains("msg") ? body["msg"] : Json();
            if (!msg.is_null() && !msg.is_string()) throw json::TypeError("\"msg\" is not a text: " + msg.dump());
            throw ServerBusinessError(code.get<qint64>(), msg.is_string() ? json::toQString(msg) : QString());
        }
    }
    // Missing or null data becomes an empty object and so ends in the error for a missing task id.
    Json data = Json::object();
    if (body.contains("data") && !body["data"].is_null()) {
        if (!body["data"].is_object()) throw json::TypeError("\"data\" is not an object: " + body["data"].dump());
        data = body["data"];
    }
    const QString taskId = json::optString(data, "task_id").value_or(QString());
    if (taskId.isEmpty()) throw LogReportError(QStringLiteral("服务端未返回 task_id"));
    if (data.contains("path_list") && data["path_list"].is_array()) {
        // The paths are only checked for their type and are not part of the result. A path_list
        // that is not an array is passed over.
        for (const Json& p : data["path_list"])
            if (!p.is_string()) throw json::TypeError("\"path_list\" element is not a text: " + p.dump());
    }
    return FaultReportTask{taskId};
}

// A body that does not parse, or has no msg, falls through to the error's own message. With no
// message and no status either, the text ends in "(status=null)".
QString httpErrorText(const HttpError& error) {
    if (error.response()) {
        const std::optional<Json> body = json::tryParse(error.response()->body);
        if (body && body->is_object() && body->contains("msg") && !(*body)["msg"].is_null())
            return jsonText((*body)["msg"]);
    }
    if (!error.message().isEmpty()) return error.message();
    return QStringLiteral("网关错误 (status=") +
           (error.status() ? QString::number(*error.status()) : QStringLiteral("null")) + QLatin1Char(')');
}

} // namespace faultreport
