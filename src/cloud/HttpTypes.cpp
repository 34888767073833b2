// The value types of the HTTP client (headers, query, response, error), apart
// from the client so that the readers of replies build without the network.
#include "cloud/HttpClient.h"

#include <QUrl>

namespace http {

// The first match in list order wins; nullopt means absent, while a header present without text
// gives an empty string.
std::optional<QString> headerValue(const HttpHeaders& headers, const QString& name) {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

// Changes the first match in place, keeping its position and the spelling of its name; later
// duplicates stay as they are.
void setHeader(HttpHeaders& headers, const QString& name, const QString& value) {
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// Unlike setHeader(), this acts on every match, so no duplicate in another case survives.
void removeHeader(HttpHeaders& headers, const QString& name) {
    headers.removeIf([&](const QPair<QString, QString>& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray encodeQuery(const QueryParams& query) {
    QByteArray out;
    for (const auto& [k, v] : query) {
        // The '=' below is added even for an empty name, so out is empty only before the first
        // pair: a="x y" and b="" give a=x%20y&b=.
        if (!out.isEmpty()) out += '&';
        // toPercentEncoding leaves only the unreserved set as it is.
        out += QUrl::toPercentEncoding(k);
        out += '=';
        out += QUrl::toPercentEncoding(v);
    }
    return out;
}

QString formatPairs(const QList<QPair<QString, QString>>& pairs) {
    QStringList parts;
    for (const auto& [k, v] : pairs) parts << k + QStringLiteral(": ") + v;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace http

QString HttpResponse::contentType() const { return header(QStringLiteral("Content-Type")).value_or(QString()); }

bool HttpResponse::isJson() const {
    // Parameters after the semicolon are cut off first, so "Application/JSON; charset=utf-8"
    // counts as JSON; a missing header leaves an empty type and gives false.
    const QString type = contentType().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json"));
}

QString httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badResponse: return QStringLiteral("badResponse");
    case HttpErrorKind::cancel: return QStringLiteral("cancel");
    case HttpErrorKind::connectionError: return QStringLiteral("connectionError");
    // Without a default label the compiler can warn when a new kind has no name here.
    case HttpErrorKind::unknown: break;
    }
    return QStringLiteral("unknown");
}

// The base is initialised before the members, so message is still whole when its text is copied
// and is moved from only afterwards.
HttpError::HttpError(HttpErrorKind kind, QString message, HttpRequest request, std::optional<HttpResponse> response)
    : std::runtime_error(message.toStdString()),
      _kind(kind),
      _message(std::move(message)),
      _request(std::move(request)),
      _response(std::move(response)) {}

std::optional<int> HttpError::status() const {
    // A stored status of 0 is reported as absent, so describe() leaves it out.
    if (_response && _response->status > 0) return _response->status;
    return std::nullopt;
}

bool HttpError::isNetworkFailure() const {
    return _kind == HttpErrorKind::connectionTimeout || _kind == HttpErrorKind::sendTimeout ||
           _kind == HttpErrorKind::receiveTimeout || _kind == HttpErrorKind::connectionError;
}

QString HttpError::describe() const {
    // The two-argument arg() fills both places in one pass, so a %1 inside the message stays plain
    // text.
    QString s = QStringLiteral("HttpError[%1]: %2").arg(httpErrorKindName(_kind), _message);
    if (auto st = status()) s += QStringLiteral(" (status %1)").arg(*st);
    return s;
}
