#pragma once

#include "core/Json.h"
#include "settings/apn/ApnConfig.h"
#include "settings/apn/ApnException.h"
#include "settings/apn/ApnOperationResult.h"
#include "settings/apn/SimInfo.h"
#include "vehicle/DealerMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Time limits of the APN commands; the defaults are the real ones.
struct ApnTimings {
    std::chrono::milliseconds read{15000};
    std::chrono::milliseconds change{110000};
};

// The source of a mutation id's bytes: the secure generator, replaced by tests.
using MutationIdBytes = std::function<QByteArray(int count)>;
MutationIdBytes& mutationIdBytes();
// 32 lower-case hex digits of 16 random bytes, never all zeros (a first zero
// byte becomes 1 then). Throws what the source throws.
QString newMutationId();

// The tool's side of the vehicle's six APN commands. Every refusal becomes an
// ApnException; the link's own errors and a reply's type errors pass through
// unchanged. Logs only its successes; the tab logs the failures.
class ApnService {
public:
    QCoro::Task<ApnConfig> getConfig();
    QCoro::Task<SimInfo> getSimInfo();
    QCoro::Task<ApnOperationResult> addCustomApn(QString apn, QString expectedEpoch, qint64 expectedRevision);
    QCoro::Task<ApnOperationResult> updateCustomApn(QString apn, qint64 entryId, QString expectedEpoch,
                                                    qint64 expectedRevision);
    QCoro::Task<ApnOperationResult> deleteCustomApn(qint64 entryId, QString expectedEpoch, qint64 expectedRevision);
    QCoro::Task<ApnOperationResult> applyApn(QString expectedEpoch, QString expectedHardwareInstanceId,
                                             qint64 expectedRevision, qint64 expectedSimGeneration, ApnSource source,
                                             std::optional<qint64> entryId);

    // The dealer request with the APN limit of its kind.
    QCoro::Task<DealerResponse> request(QString cmd, Json data, bool change);
    // The reply's data when its code is 0.
    static Json checkReplyCode(const DealerResponse& response);
    // Passes a "detail_code" of 0 or none.
    static void checkDetailCode(const Json& data);
    // A change: sends it, runs both checks and reads its "state".
    QCoro::Task<ApnOperationResult> write(QString cmd, Json data);

    ApnTimings timings;

private:
    QCoro::Task<Json> read(QString cmd);
};

// The process-wide service.
ApnService& apnService();
