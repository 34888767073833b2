#include "device/DeviceDetailNotifier.h"

#include "core/ProviderScope.h"

DeviceDetailNotifier::DeviceDetailNotifier(QString serial) : _serial(std::move(serial)) {}

DeviceDetailNotifier::~DeviceDetailNotifier() = default;

QCoro::Task<void> DeviceDetailNotifier::load(std::optional<DeviceIdentity> identity) {
    setState(DeviceDetailState::of(DeviceDetailInfo(identity.value_or(DeviceIdentity{}))));
    co_return;
}

DeviceDetailNotifier& deviceDetailProvider(const QString& serial) {
    return ProviderScope::current().obtain<DeviceDetailNotifier>(
        QStringLiteral("deviceDetail/") + serial, [&serial] { return std::make_unique<DeviceDetailNotifier>(serial); });
}
