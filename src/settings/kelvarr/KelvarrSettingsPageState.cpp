/*
 * Loads the tab's two values from the vehicle, opens their edit pages and takes over what those
 * saved. The distance is essential and its failure ends the load with an error; the sensitivity
 * falls back to its default. A saved distance is also stored with the vehicle's serial and counts
 * as pending until a later load reads the same value back. Each coroutine may outlive the tab, so
 * after a wait it works on locals and checks its QPointer before touching members.
 */
#include "settings/kelvarr/KelvarrSettingsPageState.h"

#include "core/ErrorText.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"
#include "settings/common/SettingsErrors.h"
#include "settings/kelvarr/SensitivityLevel.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"

#include <QPointer>
#include <algorithm>

namespace {
QString optText(std::optional<qint64> v) { return v ? QString::number(*v) : QStringLiteral("null"); }

// Removes both keys, so that no serial in the earlier form is left behind. A failure is only
// logged: the entry then stays and the next load compares it again.
void clearPending() {
    try {
        Preferences::instance().remove(KelvarrSettingsPageState::pendingKey);
        Preferences::instance().remove(KelvarrSettingsPageState::legacyPendingSerialKey);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Kelvarr] 清除 pending 失败: ") + errortext::what(e));
    }
}

// One write: a failure leaves the old pair or the new one, never a mix.
void storePending(qint64 distance, const QString& serial) {
    try {
        Preferences::instance().setString(KelvarrSettingsPageState::pendingKey,
                                          KelvarrSettingsPageState::pendingText({serial, distance}));
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Kelvarr] 保存 pending 失败: ") + errortext::what(e));
        // The earlier serial key has to survive a failed write, because an integer distance still
        // stored under pendingKey can't be matched to its vehicle without it.
        return;
    }
    try {
        // Without its distance the earlier serial key is never read again.
        Preferences::instance().remove(KelvarrSettingsPageState::legacyPendingSerialKey);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Kelvarr] 清除 pending 失败: ") + errortext::what(e));
    }
}

// Turns a reply with a nonzero code into an exception, so load handles refused commands and failed
// requests in the same catch blocks. cmd is taken by value because the error text needs it after
// the suspension.
QCoro::Task<Json> readData(QString cmd) {
    const DealerResponse r = co_await DealerClient::instance().request(cmd);
    if (r.code != 0) throw SettingsCommandError(cmd + QStringLiteral(" 失败: ") + settingserrors::codeMessage({}, r.code, r.msg));
    co_return r.data;
}
} // namespace

KelvarrSettingsPageState::KelvarrSettingsPageState(KelvarrSettingsPages& pages, QObject* parent)
    : NotifierBase(parent), _pages(pages) {}

QCoro::Task<void> KelvarrSettingsPageState::load() {
    QPointer<KelvarrSettingsPageState> self(this);
    _isLoading = true;
    _errorText.reset();
    emit changed();
    const QString serial = currentDeviceProvider().state().sn;
    // Looked up before the first wait, with the serial of the vehicle connected at the start, so
    // the comparison below uses the entry for that serial.
    std::optional<qint64> pending = pendingFor(Preferences::instance(), serial);

    qint64 distance = defaultDistance;
    try {
        distance = readDistance(co_await readData(QStringLiteral("get_foot_extension_distance")));
        SimpleLogger::info(QStringLiteral("[Kelvarr] 脚部距离获取成功: ") + QString::number(distance) + QStringLiteral("cm"));
    } catch (const std::exception& e) {
        const QString text = settingserrors::text(e);
        SimpleLogger::error(QStringLiteral("[Kelvarr] 脚部距离获取失败"), text);
        if (!self) co_return;
        // Only the error and the loading flag change here; levels and distances from an earlier
        // load keep their values.
        self->_errorText = text;
        self->_isLoading = false;
        emit self->changed();
        co_return;
    }
    // The vehicle reporting the pending distance is the sign that it has been applied. With 15
    // pending, a reported 10 keeps the entry and a reported 15 removes it. This touches only
    // locals and preferences, so it needs no check that the tab still exists.
    if (pending && *pending == distance) {
        clearPending();
        SimpleLogger::info(QStringLiteral("[Kelvarr] 脚部距离已生效，清除 pending (") + QString::number(*pending) +
                           QStringLiteral(" cm)"));
        pending.reset();
    }

    qint64 level = defaultLevelIndex;
    try {
        qint64 mode = 0;
        level = readLevelIndex(co_await readData(QStringLiteral("get_safety_mode")), &mode);
        SimpleLogger::info(QStringLiteral("[Kelvarr] 灵敏度获取成功: mode=") + QString::number(mode) +
                           QStringLiteral(" uiIndex=") + QString::number(level));
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Kelvarr] 灵敏度获取失败，降级为默认值 standard: ") + settingserrors::text(e));
        level = defaultLevelIndex;
    }
    if (!self) co_return;
    // The results are published together after both reads, so listeners don't see a new distance
    // beside an old level.
    self->_levelIndex = level;
    self->_distanceCm = distance;
    self->_pendingDistanceCm = pending;
    self->_isLoading = false;
    emit self->changed();
}

QCoro::Task<void> KelvarrSettingsPageState::openFootWallPage() {
    QPointer<KelvarrSettingsPageState> self(this);
    SimpleLogger::info(QStringLiteral("[Kelvarr] 进入脚部贴墙距离设置，当前 ") + optText(_distanceCm) + QStringLiteral(" cm"));
    // The vehicle the page saves on; the link dropping closes the page first.
    const QString serial = currentDeviceProvider().state().sn;
    const std::optional<qint64> result = co_await _pages.pushFootWallPage(_distanceCm);
    // No value means the page was left without saving, so an earlier pending entry remains as it
    // was.
    if (!result) co_return;
    // The vehicle holds the distance now, whether or not the tab is still there.
    storePending(*result, serial);
    if (!self) co_return;
    // Both members get the new distance, but the pending one decides the state: even a saved 10
    // counts as pending, not as default, until a load confirms it.
    self->_distanceCm = result;
    self->_pendingDistanceCm = result;
    emit self->changed();
    SimpleLogger::info(QStringLiteral("[Kelvarr] 脚部距离已保存 ") + QString::number(*result) + QStringLiteral("cm，标记为 pending"));
}

QCoro::Task<void> KelvarrSettingsPageState::openSensitivityPage() {
    QPointer<KelvarrSettingsPageState> self(this);
    SimpleLogger::info(QStringLiteral("[Kelvarr] 进入灵敏度设置，当前 uiIndex=") + optText(_levelIndex));
    const std::optional<qint64> result = co_await _pages.pushSensitivityPage(_levelIndex);
    // Unlike the distance, a saved level takes effect at once, so it is shown directly and nothing
    // goes into the preferences.
    if (!result || !self) co_return;
    self->_levelIndex = result;
    emit self->changed();
}
