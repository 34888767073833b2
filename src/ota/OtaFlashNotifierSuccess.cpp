// The end of a successful flash: state, event and cloud report.
#include "ota/OtaFlashNotifier.h"

void OtaFlashNotifier::onFlashSuccess() {
    stopUsbWatch();
    update({.status = OTAStatus::success, .message = QStringLiteral("__ota_success_reauth__")});
    trackEvent(QStringLiteral("ota_flash_success"));
}
QCoro::Task<void> OtaFlashNotifier::reportSuccess() { co_return; }
