/*
 * Copies the reply of a finished change into a plain struct, reading each member on its own, so an
 * absent one leaves none, false or unknown instead of failing the whole.
 */
#include "settings/apn/ApnOperationResult.h"

#include "settings/apn/ApnJson.h"

ApnOperationResult ApnOperationResult::fromJson(const Json& data) {
    ApnOperationResult r;
    // An absent state is an empty optional, which never equals the text, so it counts as not
    // succeeded.
    r.succeeded = apnjson::text(data, "state") == QStringLiteral("succeeded");
    r.detailCode = apndetail::fromCode(apnjson::number(data, "operation_detail_code"));
    r.op = apnjson::number(data, "op");
    r.configEpoch = apnjson::text(data, "config_epoch");
    r.revision = apnjson::number(data, "revision");
    r.entryId = apnjson::number(data, "entry_id");
    const std::optional<QString> source = apnjson::text(data, "source");
    r.source = source ? apnsource::fromText(*source) : ApnSource::unknown;
    return r;
}
