// The checks every reply passes, apart from the service so that they build on
// their own.
#include "settings/apn/ApnService.h"

#include "settings/apn/ApnJson.h"

Json ApnService::checkReplyCode(const DealerResponse& response) {
    if (response.code == 0) return response.data;
    throw ApnException(response.code == -1 ? ApnDetailCode::unsupported : ApnDetailCode::unknown, response.code,
                       response.msg);
}

void ApnService::checkDetailCode(const Json& data) {
    const ApnDetailCode detail = apndetail::fromCode(apnjson::number(data, "detail_code").value_or(0));
    if (detail != ApnDetailCode::ok) throw ApnException(detail);
}
