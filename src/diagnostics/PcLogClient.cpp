/*
 * Sends the requests of one log upload run through a single HttpClient. The constructor takes the
 * base address, common query and headers from AuthService once, and both kinds of request reuse
 * them. reportLogProgress builds the JSON body and goes through postProgress, turning failures
 * into warnings, while upload lets them reach its caller.
 */
#include "diagnostics/PcLogClient.h"

#include "core/ErrorText.h"
#include "cloud/AuthService.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogFiles.h"

#include <QFileInfo>

PcLogClient::PcLogClient(const AuthService& auth, const QString& region, const PcLogOptions& options,
                         QNetworkAccessManager* nam)
    : _http(
          [&] {
              HttpOptions o;
              o.baseUrl = auth.proxyBaseUrl();
              o.connectTimeout = options.connectTimeout;
              o.receiveTimeout = options.receiveTimeout;
              return o;
          }(),
          nam),
      _common(auth.commonParams()),
      _headers(auth.buildHeaders(region)),
      _jsonHeaders(auth.buildHeaders(region, true)) {}

QCoro::Task<void> PcLogClient::postProgress(Json body) {
    // Named first: g++ 12 destroys a temporary inside a co_await expression twice.
    QString path = QString::fromLatin1(progressPath);
    QByteArray bytes = json::dump(body);
    co_await _http.post(std::move(path), std::move(bytes), _common, _jsonHeaders);
}

QCoro::Task<HttpResponse> PcLogClient::upload(QString archivePath, qint64 size, QString sid) {
    // A copy, so the cfs_ values of this request do not end up in _common, which postProgress
    // sends too.
    QueryParams query = _common;
    query.append({QStringLiteral("cfs_type"), QStringLiteral("dapp_log")});
    query.append({QStringLiteral("cfs_size"), QString::number(size)});
    query.append({QStringLiteral("cfs_sid"), sid});
    query.append({QStringLiteral("cfs_range_start"), QStringLiteral("0")});
    // The end is the index of the last byte: an archive of 1000 bytes goes out as one range from 0
    // to 999.
    query.append({QStringLiteral("cfs_range_end"), QString::number(size - 1)});
    MultipartFile file;
    file.field = QStringLiteral("cfs_content");
    file.filePath = archivePath;
    file.fileName = QFileInfo(archivePath).fileName();
    QString path = QString::fromLatin1(uploadPath);
    co_return co_await _http.uploadMultipart(std::move(path), std::move(file), {}, std::move(query), _headers);
}

// The texts are taken by value, so the coroutine owns them across the await; client is a plain
// pointer and must outlive the call.
QCoro::Task<void> reportLogProgress(PcLogClient* client, QString taskId, QString stageType, int stageProgress,
                                    QString stageStatus, QString totalStatus, QStringList logFileIds) {
    // Sent even without ids, as an empty array; each id becomes an object with the one key
    // "file_id".
    Json files = Json::array();
    for (const QString& id : logFileIds) files.push_back(Json{{"file_id", id.toStdString()}});
    Json body = Json::object();
    body["task_id"] = taskId.toStdString();
    body["stage_type"] = stageType.toStdString();
    body["stage_progress"] = stageProgress;
    body["stage_status"] = stageStatus.toStdString();
    body["total_status"] = totalStatus.toStdString();
    body["log_files"] = std::move(files);
    try {
        co_await client->postProgress(std::move(body));
    } catch (const HttpError& e) {
        SimpleLogger::warn(QStringLiteral("[LogReport] progress 上报失败（可忽略）: ") + e.describe());
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[LogReport] progress 上报失败（可忽略）: ") + errortext::what(e));
    }
}
