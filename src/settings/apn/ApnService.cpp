/*
 * Sends the APN commands to the vehicle and turns each reply into a typed result or an exception.
 * Queries go through read and changes through write; both call request, then check the reply code
 * and then the detail code, and write also demands a final state of "succeeded". Each change
 * starts from changeData, which ties it to the epoch and revision the caller last saw and gives it
 * a fresh mutation id. The coroutines take their arguments by value, because these must outlive
 * the caller's temporaries while a request waits.
 */
#include "settings/apn/ApnService.h"

#include "core/Crypto.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "settings/apn/ApnJson.h"
#include "vehicle/DealerClient.h"

namespace {
constexpr int kSchemaVersion = 1;

// The fields every change leads with.
Json changeData(const QString& expectedEpoch, qint64 expectedRevision) {
    // Each call draws a new mutation id, so submitting the same change twice sends two different
    // ids.
    Json d = Json::object();
    d["schema_version"] = kSchemaVersion;
    d["mutation_id"] = newMutationId().toStdString();
    d["expected_epoch"] = expectedEpoch.toStdString();
    d["expected_revision"] = expectedRevision;
    return d;
}
} // namespace

MutationIdBytes& mutationIdBytes() {
    // Created at the first call and returned by reference, so assigning to it replaces the source
    // for all later ids in the process.
    static MutationIdBytes source = [](int count) { return crypto::secureRandomBytes(count); };
    return source;
}

QString newMutationId() {
    QByteArray bytes = mutationIdBytes()(16);
    // A source that gives too few or too many bytes is an error, since the id must come out as
    // exactly 32 hex digits.
    if (bytes.size() != 16) throw crypto::CryptoError("mutation id source gave a wrong number of bytes");
    bool zeros = true;
    for (char b : bytes) zeros = zeros && b == 0;
    // Sixteen zero bytes thus become "01" followed by thirty zeros.
    if (zeros) bytes[0] = 1;
    return QString::fromLatin1(bytes.toHex());
}

ApnService& apnService() { return ProviderScope::current().obtain<ApnService>(QStringLiteral("apnService")); }

QCoro::Task<DealerResponse> ApnService::request(QString cmd, Json data, bool change) {
    // By default a change may take 110 seconds and a read 15.
    co_return co_await DealerClient::instance().request(std::move(cmd), std::move(data),
                                                        change ? timings.change : timings.read);
}

QCoro::Task<Json> ApnService::read(QString cmd) {
    Json data = Json::object();
    data["schema_version"] = kSchemaVersion;
    // cmd is copied, not moved, because the log line after the wait still needs it.
    const DealerResponse r = co_await request(cmd, std::move(data), false);
    // The outer code is checked first: the data is only looked at once that code is 0. Either
    // check leaves by exception, so the success line is logged only for an accepted reply.
    Json reply = checkReplyCode(r);
    checkDetailCode(reply);
    SimpleLogger::info(QStringLiteral("[Apn] ") + cmd + QStringLiteral(" 成功"));
    co_return reply;
}

QCoro::Task<ApnConfig> ApnService::getConfig() {
    const Json data = co_await read(QStringLiteral("get_apn_config"));
    co_return ApnConfig::fromJson(data);
}

QCoro::Task<SimInfo> ApnService::getSimInfo() {
    const Json data = co_await read(QStringLiteral("get_sim_info"));
    co_return SimInfo::fromJson(data);
}

QCoro::Task<ApnOperationResult> ApnService::write(QString cmd, Json data) {
    const DealerResponse r = co_await request(cmd, std::move(data), true);
    const Json reply = checkReplyCode(r);
    checkDetailCode(reply);
    // An absent state becomes an empty text and ends in the unknown-state exception below; one
    // that is not a string throws a type error here.
    const QString state = apnjson::text(reply, "state").value_or(QString());
    if (state == QLatin1String("failed")) {
        const ApnDetailCode detail = apndetail::fromCode(apnjson::number(reply, "operation_detail_code"));
        // A failed change whose detail says ok would give an exception that reads as success, so
        // it is reported as internal. An absent or unlisted detail code stays unknown.
        throw ApnException(detail == ApnDetailCode::ok ? ApnDetailCode::internal : detail);
    }
    if (state != QLatin1String("succeeded"))
        throw ApnException(ApnDetailCode::internal, std::nullopt, QStringLiteral("未知写操作状态: ") + state);
    SimpleLogger::info(QStringLiteral("[Apn] ") + cmd + QStringLiteral(" 成功"));
    co_return ApnOperationResult::fromJson(reply);
}

QCoro::Task<ApnOperationResult> ApnService::addCustomApn(QString apn, QString expectedEpoch, qint64 expectedRevision) {
    Json d = changeData(expectedEpoch, expectedRevision);
    d["apn"] = apn.toStdString();
    co_return co_await write(QStringLiteral("add_custom_apn"), std::move(d));
}

QCoro::Task<ApnOperationResult> ApnService::updateCustomApn(QString apn, qint64 entryId, QString expectedEpoch,
                                                            qint64 expectedRevision) {
    Json d = changeData(expectedEpoch, expectedRevision);
    d["entry_id"] = entryId;
    d["apn"] = apn.toStdString();
    co_return co_await write(QStringLiteral("update_custom_apn"), std::move(d));
}

QCoro::Task<ApnOperationResult> ApnService::deleteCustomApn(qint64 entryId, QString expectedEpoch,
                                                            qint64 expectedRevision) {
    Json d = changeData(expectedEpoch, expectedRevision);
    d["entry_id"] = entryId;
    co_return co_await write(QStringLiteral("delete_custom_apn"), std::move(d));
}

QCoro::Task<ApnOperationResult> ApnService::applyApn(QString expectedEpoch, QString expectedHardwareInstanceId,
                                                     qint64 expectedRevision, qint64 expectedSimGeneration,
                                                     ApnSource source, std::optional<qint64> entryId) {
    Json d = changeData(expectedEpoch, expectedRevision);
    d["expected_hardware_instance_id"] = expectedHardwareInstanceId.toStdString();
    d["expected_sim_generation"] = expectedSimGeneration;
    d["source"] = apnsource::wireText(source).toStdString();
    // The entry id goes along only for a custom APN; with the system source a given id is dropped.
    if (source == ApnSource::custom && entryId) d["entry_id"] = *entryId;
    co_return co_await write(QStringLiteral("apply_apn"), std::move(d));
}
