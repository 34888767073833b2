// The controller-image step of OtaFlashNotifier.
#include "ota/OtaFlashNotifier.h"

QCoro::Task<bool> OtaFlashNotifier::updateEcu() { co_return true; }
std::optional<QString> OtaFlashNotifier::findEcuImage(const QString&) { return std::nullopt; }
QCoro::Task<bool> OtaFlashNotifier::pushEcuImage(QString, QString) { co_return false; }
QCoro::Task<bool> OtaFlashNotifier::startEcuOta(QString) { co_return false; }
QCoro::Task<bool> OtaFlashNotifier::pollEcuStatus() { co_return false; }
