/*
 * Turns the recorded facts of a finished reply into one verdict, testing them in a fixed order and
 * returning at the first match. The helpers build the message and fill in the usual part-file and
 * attachment choices, so the call sites spell out just the exceptions.
 */
#include "cloud/HttpReplyEnd.h"

namespace http {
namespace {

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Any kind other than the first two reads as a receive timeout, so that phase with a 10000 ms
// limit gives 接收超时（10000 ms）.
QString timeoutMessage(HttpErrorKind kind, std::chrono::milliseconds limit) {
    const QString ms = QString::number(limit.count());
    switch (kind) {
    case HttpErrorKind::connectionTimeout: return QStringLiteral("连接超时（%1 ms）").arg(ms);
    case HttpErrorKind::sendTimeout: return QStringLiteral("发送超时（%1 ms）").arg(ms);
    default: return QStringLiteral("接收超时（%1 ms）").arg(ms);
    }
}

ReplyVerdict failure(HttpErrorKind kind, QString message, bool dropPart = true,
                     ReplyVerdict::Attach attach = ReplyVerdict::Attach::ifStatus) {
    return {ReplyVerdict::Outcome::httpError, kind, std::move(message), attach, dropPart};
}

} // namespace

ReplyVerdict classify(const ReplyEnd& end) {
    using Attach = ReplyVerdict::Attach;
    if (end.timedOut) return failure(*end.timedOut, timeoutMessage(*end.timedOut, end.firedLimit));
    if (end.cancelled) return failure(HttpErrorKind::cancel, QStringLiteral("请求已取消"));
    if (end.tooLarge)
        return failure(HttpErrorKind::badResponse, QStringLiteral("响应过大（超过 16 MiB），已停止读取"), true,
                       Attach::always);
    if (end.writeFailed) return {ReplyVerdict::Outcome::fileError, HttpErrorKind::unknown, {}, Attach::ifStatus, true};
    // The connection closed before any reply, and the request was not sent
    // again; only a body that cannot be rewound ends so, never a download.
    if (end.error == QNetworkReply::ContentReSendError)
        return failure(HttpErrorKind::connectionError, QStringLiteral("连接在回复前断开，请求未重发"), false);
    // Network and proxy layer: no (complete) reply from the server.
    if (end.truncated || (end.error != QNetworkReply::NoError && end.error < QNetworkReply::ContentAccessDenied)) {
        // A short body without a Qt error also lands here and becomes connectionError; with 300 of
        // 1000 bytes the message reads 300/1000.
        const HttpErrorKind kind =
            end.error == QNetworkReply::TimeoutError ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionError;
        return failure(kind, end.error != QNetworkReply::NoError
                                 ? end.errorString
                                 : QStringLiteral("连接中断，响应不完整（%1/%2 字节）").arg(end.received).arg(end.announced));
    }
    // Qt reports a 404 as an error too; testing the status first keeps the code in the message and
    // the reply attached.
    if (end.status > 0 && !isSuccess(end.status))
        return failure(HttpErrorKind::badResponse, QStringLiteral("HTTP 状态码 %1").arg(end.status), true, Attach::always);
    // What is left is a Qt error beside a 2xx status or none, and a reply that ended without a
    // status.
    if (end.error != QNetworkReply::NoError || end.status == 0) return failure(HttpErrorKind::unknown, end.errorString);
    return {};
}

} // namespace http
