#pragma once
// How a finished reply ends a request: what the flight saw, and the one
// verdict it leads to. The checks are ordered: a limit or a cancel explains a
// reply better than the abort it caused, and a cap or a file failure better
// than the short body it left.
#include "cloud/HttpClient.h"

#include <QNetworkReply>
#include <chrono>
#include <optional>

namespace http {

struct ReplyEnd {
    std::optional<HttpErrorKind> timedOut; // the phase whose limit fired
    std::chrono::milliseconds firedLimit{0};
    bool cancelled = false;
    bool tooLarge = false;
    bool writeFailed = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    int status = 0;
    bool truncated = false; // fewer body bytes than announced
    qint64 received = 0;
    qint64 announced = 0;
};

struct ReplyVerdict {
    enum class Outcome {
        success,
        httpError,  // HttpError(kind, message)
        fileError,  // DownloadFileError: the part file could not be written
    };
    enum class Attach {
        ifStatus, // the response when the server sent a status
        always,
    };
    Outcome outcome = Outcome::success;
    HttpErrorKind kind = HttpErrorKind::unknown;
    QString message;
    Attach attach = Attach::ifStatus;
    bool dropPart = false; // the part file of a download goes
};

ReplyVerdict classify(const ReplyEnd& end);

} // namespace http
