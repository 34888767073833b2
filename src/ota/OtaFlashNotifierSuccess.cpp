// The end of a successful flash: state, event and cloud report.
#include "ota/OtaFlashNotifier.h"
#include "core/ErrorText.h"

#include "cloud/AuthService.h"
#include "cloud/EventRecord.h"
#include "cloud/ZuvApi.h"
#include "core/GuardedTask.h"
#include "core/SimpleLogger.h"
#include "core/VehicleSession.h"

void OtaFlashNotifier::onFlashSuccess() {
    stopUsbWatch();
    update({.status = OTAStatus::success, .message = QStringLiteral("__ota_success_reauth__")});
    trackEvent(QStringLiteral("ota_flash_success"));
    startGuarded(QStringLiteral("OtaFlashNotifier::reportSuccess"), reportSuccess());
}

QCoro::Task<void> OtaFlashNotifier::reportSuccess() {
    if (_packageVersion.isEmpty()) {
        SimpleLogger::warn(QStringLiteral("[OTA] 跳过上报：版本号为空"));
        co_return;
    }
    // The vehicle as it was when the flash started, not the link of now.
    QString region;
    if (_trackingInfo && _trackingInfo->trevimBlock)
        region = eventrecord::blockRegion(*_trackingInfo->trevimBlock).value_or(QString());
    // Decided here, before the client is called, so the reason is this line
    // and nothing leaves the tool.
    if (_services.auth.env() != DealerEnvType::test && !VehicleSession::normalizedRegion(region)) {
        SimpleLogger::error(QStringLiteral("[OTA] 跳过业务状态上报：升级开始时的车辆区域缺失或不支持 region=") +
                            (region.isEmpty() ? QStringLiteral("missing") : region));
        co_return;
    }
    // Without a dealer session the cloud cannot take the report, and its
    // refusal would send the dealer through the forced logout.
    if (!_services.auth.accessToken() || _services.auth.accessToken()->isEmpty()) {
        SimpleLogger::warn(QStringLiteral("[OTA] 跳过上报：经销商未登录 sn=") + _serial);
        co_return;
    }
    // Copies: the notifier may be gone when the report returns.
    const QString sn = _serial;
    const QString version = _packageVersion;
    try {
        // A refusal has its own warning from the client; it is no completion.
        if (co_await _services.api.reportOtaStatus(version, sn, region))
            SimpleLogger::info(QStringLiteral("[OTA] OTA 成功上报完成: sn=") + sn + QStringLiteral(", version=") + version);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[OTA] OTA 成功上报异常（非致命）: ") + errortext::what(e));
    }
}
