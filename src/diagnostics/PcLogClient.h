#pragma once

#include "cloud/HttpClient.h"
#include "core/Json.h"
#include "diagnostics/PcLogOptions.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class AuthService;
class QNetworkAccessManager;

// The HTTP client of one log upload run: the dealer proxy of the session as it
// is when the run makes it, 30 s to connect and 120 s for a reply, the common
// query on every request, the session's headers for the vehicle's region and
// no signature. The receive limit counts from the end of sending, so a large
// archive on a slow line is not cut off.
class PcLogClient {
public:
    static constexpr const char* progressPath = "/sapi/v1/dapp/fault_log_progress";
    static constexpr const char* uploadPath = "/sapi/v1/vexda/upload";

    // Throws InvalidArgumentError for a region that the environment does not accept.
    PcLogClient(const AuthService& auth, const QString& region, const PcLogOptions& options,
                QNetworkAccessManager* nam);

    // Throws HttpError; the reply body is not read.
    QCoro::Task<void> postProgress(Json body);
    // Streams the archive from its file as the multipart field "cfs_content". Throws HttpError.
    QCoro::Task<HttpResponse> upload(QString archivePath, qint64 size, QString sid);

    const HttpClient& http() const { return _http; }

private:
    HttpClient _http;
    QueryParams _common;
    HttpHeaders _headers;
    HttpHeaders _jsonHeaders;
};

// What the upload answered: the file id ("" when the body, "data" or
// "file_id" is absent) and, for the log, "code" and "msg" as text ("null"
// when absent). Throws PcLogError for a body of another shape.
struct UploadReply {
    QString fileId;
    QString code;
    QString msg;
    static UploadReply parse(const HttpResponse& response);
};

// One stage report of the run to the fault-report task. Never throws: a
// failure is a warning line and the run goes on.
QCoro::Task<void> reportLogProgress(PcLogClient* client, QString taskId, QString stageType, int stageProgress,
                                    QString stageStatus, QString totalStatus, QStringList logFileIds = {});
