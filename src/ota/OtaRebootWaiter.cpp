#include "ota/OtaRebootWaiter.h"

OtaRebootWaiter::OtaRebootWaiter(QString dialogSerial, std::optional<QString> pendingReconnectSn, QObject* parent)
    : QObject(parent), _dialogSerial(std::move(dialogSerial)), _pendingReconnectSn(std::move(pendingReconnectSn)) {}
OtaRebootWaiter::~OtaRebootWaiter() = default;
QCoro::Task<bool> OtaRebootWaiter::rebootAfterFlash() { co_return false; }
QCoro::Task<void> OtaRebootWaiter::waitForVehicleTick() { co_return; }
QCoro::Task<void> OtaRebootWaiter::finish(bool) { co_return; }
