/*
 * Gives a flash stage as text and tells whether a flash is under way; both depend on the enum's
 * order.
 */
#include "ota/OTAStatus.h"

QString otaStatusText(OTAStatus status) {
    static const char* names[] = {"idle",       "extracting",    "pushing", "installing",
                                  "pushingEcu", "installingEcu", "success", "failed"};
    return QStringLiteral("OTAStatus.") + QLatin1String(names[int(status)]);
}

bool isRunningOtaStatus(OTAStatus status) {
    return status >= OTAStatus::extracting && status <= OTAStatus::installingEcu;
}
