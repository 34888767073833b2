/*
 * Sends a record in one coroutine: count it, sign it, post it through a new client, then check the
 * shape of the reply before handing back its code and message. The network manager and the counter
 * belong to the poster, so it must outlive the calls it has started.
 */
#include "cloud/SignedRecordPoster.h"

#include "cloud/HttpClient.h"
#include "cloud/RequestUtils.h"
#include "core/SimpleLogger.h"

#include <stdexcept>

SignedRecordPoster::SignedRecordPoster() = default;
SignedRecordPoster::~SignedRecordPoster() = default;

std::unique_ptr<HttpClient> SignedRecordPoster::createClient(const QString& host) {
    HttpOptions o;
    o.baseUrl = host;
    o.connectTimeout = connectTimeout;
    o.receiveTimeout = receiveTimeout;
    return std::make_unique<HttpClient>(o, &_nam);
}

QCoro::Task<SignedRecordPoster::Reply> SignedRecordPoster::postRecord(QString host, QString path, QByteArray record,
                                                                      QString accessToken, bool isTest, EmptyReply empty) {
    ++_inFlight;
    // Lowers the count on return and on a throw alike.
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{_inFlight};
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                        {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken}};
    // Signs the same bytes that are posted; changing record after this line would break the
    // signature.
    headers += signRequest(record, isTest);
    const std::unique_ptr<HttpClient> client = createClient(host);
    const HttpResponse response = co_await client->post(path, record, {}, headers);
    // Whitespace alone counts as blank; under isError such a body goes on to the parser instead.
    const bool blank = empty == EmptyReply::isObject && response.body.trimmed().isEmpty();
    const Json reply = blank ? Json::object() : json::parse(response.body);
    if (!reply.is_object()) throw std::runtime_error("reply is not a JSON object: " + SimpleLogger::excerpt(reply.dump()));
    Reply r;
    if (reply.contains("code")) r.code = reply["code"];
    // A missing code stays null and passes; accepted() then answers false.
    if (!r.code.is_null() && !r.code.is_number_integer())
        throw std::runtime_error("reply code is not an integer: " + SimpleLogger::excerpt(r.code.dump()));
    if (reply.contains("msg")) r.msg = reply["msg"];
    co_return r;
}
