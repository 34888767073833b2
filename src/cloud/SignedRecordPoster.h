#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <chrono>
#include <memory>

class HttpClient;

// Posts one signed record to a dealer host: the record text as the body, the
// bearer token and the signature of that exact text as headers, through a
// fresh client with its own time limits and no token-refresh handling. The
// reporters that hand side records to the cloud are such posters; each reads
// the reply in its own words.
class SignedRecordPoster {
public:
    // The reply's "code" (null when it has none) and "msg".
    struct Reply {
        Json code;
        Json msg;
        // The record was taken: "code" is the integer 0.
        bool accepted() const { return code.is_number_integer() && code.get<qint64>() == 0; }
    };
    enum class EmptyReply { isError, isObject };

    SignedRecordPoster();
    ~SignedRecordPoster();

    // Throws HttpError when the request fails, and std::runtime_error for a
    // reply that is not a JSON object or whose "code" is not an integer.
    QCoro::Task<Reply> postRecord(QString host, QString path, QByteArray record, QString accessToken, bool isTest,
                                  EmptyReply empty = EmptyReply::isError);
    // A fresh client on host with this poster's manager and limits.
    std::unique_ptr<HttpClient> createClient(const QString& host);

    // Records sent and not yet answered.
    int inFlight() const { return _inFlight; }

    // Tests shrink the limits.
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};

private:
    QNetworkAccessManager _nam;
    int _inFlight = 0;
};
