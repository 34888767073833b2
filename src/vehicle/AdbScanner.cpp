/*
 * Polls adb for the attached devices and publishes the list as this notifier's state. Timer ticks
 * go through refresh(), which lets one read of its own run at a time, while listNow() starts a
 * read beside it. Both number their reads from one counter and hand results to publish(), which
 * keeps an older read from replacing a newer one. The scanner may be destroyed while a read is
 * awaited, so both coroutines check a guarded pointer before touching members again.
 */
#include "vehicle/AdbScanner.h"

#include "core/ErrorText.h"
#include "core/GuardedTask.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StartupFrames.h"
#include "vehicle/AdbClient.h"

#include <QPointer>

AdbScanner::AdbScanner(AdbClient& adb, std::chrono::milliseconds interval, QObject* parent)
    : StateNotifier<QList<AdbDevice>>({}, parent), _adb(adb) {
    _timer.setInterval(interval);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { startGuarded(QStringLiteral("AdbScanner::refresh"), refresh()); });
    // Starting adb blocks the caller for a while: the window's first frames come first.
    _startWait = afterStartupFrames([this] {
        startGuarded(QStringLiteral("AdbScanner::refresh"), refresh());
        _timer.start();
    });
}

void AdbScanner::publish(quint64 read, QList<AdbDevice> devices) {
    // A tick's read that began before a listNow() and ended after it is older news.
    if (read < _published) return;
    // If a tick takes number 4 and listNow() takes 5 and publishes first, 4 is below 5 and its
    // list is dropped.
    _published = read;
    setState(std::move(devices));
}

QCoro::Task<QList<AdbDevice>> AdbScanner::listNow() {
    // The number is taken before the await, so it records the order of starting, not of finishing.
    const quint64 read = ++_reads;
    QPointer<AdbScanner> self(this);
    std::optional<QList<AdbDevice>> devices;
    try {
        devices = co_await _adb.readDeviceList();
    } catch (const std::exception& e) {
        if (self) SimpleLogger::warn(QStringLiteral("[ADB Scanner] 刷新失败: ") + errortext::what(e));
        // The caller gets an empty list, but the published state keeps the previous one.
        co_return QList<AdbDevice>{};
    }
    if (!self) co_return QList<AdbDevice>(devices.value_or(QList<AdbDevice>{}));
    if (!devices) {
        noteUnanswered();
        co_return QList<AdbDevice>(state());
    }
    publish(read, *devices);
    co_return QList<AdbDevice>(*devices);
}

void AdbScanner::noteUnanswered() {
    // A loaded machine's adb (or its server) may miss the limit once: the
    // vehicles listed stay listed, the next read tells.
    SimpleLogger::warn(QStringLiteral("[ADB Scanner] adb devices 超时未应答，保留上次设备列表"));
}

QCoro::Task<void> AdbScanner::refresh() {
    if (_busy) co_return;
    _busy = true;
    const quint64 read = ++_reads;
    QPointer<AdbScanner> self(this);
    try {
        std::optional<QList<AdbDevice>> devices = co_await _adb.readDeviceList();
        if (!self) co_return;
        if (devices) publish(read, std::move(*devices));
        else noteUnanswered();
    } catch (const std::exception& e) {
        if (!self) co_return;
        SimpleLogger::warn(QStringLiteral("[ADB Scanner] 刷新失败: ") + errortext::what(e));
    } catch (...) {
        if (!self) co_return;
        SimpleLogger::warn(QStringLiteral("[ADB Scanner] 刷新失败: unknown error"));
    }
    // Reached after a result, a timeout and a caught error alike, or later ticks would be dropped
    // for good. The early returns skip it only because the object holding the flag is gone.
    _busy = false;
}

AdbScanner& adbScannerProvider() {
    return ProviderScope::current().obtain<AdbScanner>(
        QStringLiteral("adbScanner"), [] { return std::make_unique<AdbScanner>(AdbClient::instance()); });
}

ValueNotifier<std::optional<QString>>& selectedDeviceSerialProvider() {
    return ProviderScope::current().obtain<ValueNotifier<std::optional<QString>>>(QStringLiteral("selectedDeviceSerial"));
}

ValueNotifier<int>& manualConnectTriggerProvider() {
    return ProviderScope::current().obtain<ValueNotifier<int>>(QStringLiteral("manualConnectTrigger"));
}
