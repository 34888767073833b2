/*
 * Reads the vehicle's reverse scale, keeps it for the tab and opens the page that edits it.
 * loadScale ends with either the scale read or the legacy fallback of 1.0; openPage passes the
 * stored scale on and stores what comes back. Both emit changed() once the new value is in place.
 */
#include "settings/reverse/ReverseSpeedLimitTabState.h"

#include "core/SimpleLogger.h"
#include "settings/common/NumberText.h"
#include "settings/common/SettingsErrors.h"
#include "vehicle/DealerClient.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {
QString scaleText(double scale) {
    return numbertext::shortest(scale) + QStringLiteral(" (") + numbertext::fixed(scale * 2.0, 1) + QStringLiteral(" km/h)");
}
} // namespace

ReverseSpeedLimitTabState::ReverseSpeedLimitTabState(ReverseSpeedLimitPages& pages, QObject* parent)
    : NotifierBase(parent), _pages(pages) {}

// Without a scale the limit counts as default, in line with limitKmh(), which then gives 2.0.
bool ReverseSpeedLimitTabState::isDefault() const { return !_scale || std::fabs(*_scale - 1.0) < 0.001; }
double ReverseSpeedLimitTabState::limitKmh() const { return _scale.value_or(1.0) * 2.0; }

QCoro::Task<void> ReverseSpeedLimitTabState::loadScale() {
    QPointer<ReverseSpeedLimitTabState> self(this);
    _isLoading = true;
    emit changed();
    // Stays empty when the request or the reading throws; that alone marks the vehicle as legacy
    // below.
    std::optional<double> scale;
    try {
        const QString cmd = QStringLiteral("get_reverse_vel_scale");
        const DealerResponse r = co_await DealerClient::instance().request(cmd);
        // A refusal by code is turned into an exception, so it shares the fallback with the other
        // failures.
        if (r.code != 0)
            throw SettingsCommandError(cmd + QStringLiteral(" 失败: ") + settingserrors::codeMessage({}, r.code, r.msg));
        scale = readScale(r.data);
        SimpleLogger::info(QStringLiteral("[ReverseSpeedLimit] scale 获取成功: ") + scaleText(*scale));
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[ReverseSpeedLimit] ⚠️ get_reverse_vel_scale 不支持（固件版本过低），降级为默认值 ") +
                           numbertext::fixed(2.0, 1) + QStringLiteral(" km/h。原始错误: ") + settingserrors::text(e));
    }
    // The code since the co_await used locals only, so this check can wait until here.
    if (!self) co_return;
    self->_isLegacy = !scale;
    self->_scale = scale.value_or(1.0);
    self->_isLoading = false;
    emit self->changed();
}

QCoro::Task<void> ReverseSpeedLimitTabState::openPage() {
    if (_isLegacy) co_return;
    QPointer<ReverseSpeedLimitTabState> self(this);
    SimpleLogger::info(QStringLiteral("[ReverseSpeedLimit] 进入倒车限速设置，当前 scale=") +
                       (_scale ? numbertext::shortest(*_scale) : QStringLiteral("null")));
    const std::optional<double> result = co_await _pages.pushReverseSpeedLimitPage(_scale);
    // No result means the page was left without saving, and the stored scale stays.
    if (!result || !self) co_return;
    self->_scale = result;
    emit self->changed();
    SimpleLogger::info(QStringLiteral("[ReverseSpeedLimit] scale 已更新: ") + scaleText(*result));
}
