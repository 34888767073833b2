// The reading of the upload's answer, apart from the client so that it builds
// without the network.
#include "diagnostics/PcLogClient.h"

#include "core/ErrorText.h"
#include "diagnostics/PcLogFiles.h"

namespace {

QString logText(const Json& obj, const char* key) {
    if (!obj.contains(key) || obj[key].is_null()) return QStringLiteral("null");
    if (obj[key].is_string()) return json::toQString(obj[key]);
    return QString::fromUtf8(json::dump(obj[key]));
}

} // namespace

UploadReply UploadReply::parse(const HttpResponse& response) {
    UploadReply reply{QString(), QStringLiteral("null"), QStringLiteral("null")};
    if (response.body.trimmed().isEmpty()) return reply;
    std::optional<Json> body = json::tryParse(response.body);
    // A JSON reply that is itself a text holds the object as its text.
    if (body && body->is_string() && response.isJson()) body = json::tryParse(QByteArray::fromStdString(body->get<std::string>()));
    if (!body) throw PcLogError(QStringLiteral("上传响应不是 JSON"));
    if (body->is_null()) return reply;
    if (!body->is_object()) throw PcLogError(QStringLiteral("上传响应不是 JSON 对象"));
    reply.code = logText(*body, "code");
    reply.msg = logText(*body, "msg");
    std::optional<Json> data;
    try {
        data = json::optObject(*body, "data");
        if (data) reply.fileId = json::optString(*data, "file_id").value_or(QString());
    } catch (const json::TypeError& e) { throw PcLogError(QStringLiteral("上传响应格式错误: ") + errortext::what(e)); }
    return reply;
}
