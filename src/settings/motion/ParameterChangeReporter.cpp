/*
 * Sends one motion parameter change to two places: a usage event, which needs no login, and a
 * record posted to the dealer cloud when an access token is present. report() drives both and
 * fixes their order, event first. buildEventProps() and recordText() turn the same inputs into
 * different shapes: one gear per parameter of the given mode for the event, the whole parameter
 * set as JSON text for the record.
 */
#include "settings/motion/ParameterChangeReporter.h"

#include "core/ErrorText.h"
#include "cloud/AuthService.h"
#include "cloud/EventTracker.h"
#include "cloud/HttpClient.h"
#include "cloud/RequestUtils.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"

using motionparams::Param;

namespace {
// The event's name stem of each parameter, in record order.
const char* const kPropStems[] = {"acceleration", "braking", "turn_speed", "turn_stop"};
} // namespace

ParameterChangeReporter::ParameterChangeReporter() = default;
ParameterChangeReporter::~ParameterChangeReporter() = default;

ParameterChangeReporter& parameterChangeReporter() {
    return ProviderScope::current().obtain<ParameterChangeReporter>(QStringLiteral("parameterChangeReporter"));
}

Json ParameterChangeReporter::buildEventProps(const QString& mode, const MotionModeParams& next,
                                              const std::optional<MotionModeParams>& previous) {
    Json props = Json::object();
    props["mode"] = mode.toStdString();
    const MotionParamSet& now = next.setFor(mode);
    for (std::size_t i = 0; i < motionparams::paramCount; ++i) {
        // The stem is picked by the parameter's number, so kPropStems must keep the order of
        // Param. For i = 0 the keys are "acceleration_old_value" and "acceleration_new_value".
        const std::string stem = kPropStems[i];
        // Without a previous set the old-value key is left out, not written as null; recordText()
        // does write a null.
        if (previous) props[stem + "_old_value"] = previous->setFor(mode).at(Param(i)).gear;
        props[stem + "_new_value"] = now.at(Param(i)).gear;
    }
    return props;
}

void ParameterChangeReporter::trackChange(const Json& props) {
    eventTracker().track(QString::fromLatin1(eventName), props);
}

std::unique_ptr<HttpClient> ParameterChangeReporter::createClient() {
    return SignedRecordPoster::createClient(authService().dealerBaseUrl());
}

QByteArray ParameterChangeReporter::recordText(const QString& mode, const MotionModeParams& next,
                                               const std::optional<MotionModeParams>& previous,
                                               const QString& vehicleSn) {
    Json record = Json::object();
    record["vehicle_sn"] = vehicleSn.toStdString();
    record["driving_mode"] = mode.toStdString();
    // Both values are JSON text stored as a JSON string, so a reader has to parse them a second
    // time. A missing previous set becomes null.
    record["old_value"] = previous ? Json(previous->toJsonText().toStdString()) : Json();
    record["new_value"] = next.toJsonText().toStdString();
    return json::dump(record);
}

// The parameters are taken by value because the coroutine frame must own them: the caller's
// objects may be gone when it resumes after the post.
QCoro::Task<void> ParameterChangeReporter::report(QString mode, MotionModeParams next,
                                                  std::optional<MotionModeParams> previous, QString vehicleSn) {
    // With no previous set there is nothing to compare, so the change is reported.
    if (previous && *previous == next) {
        SimpleLogger::info(QStringLiteral("📊 [调参上报] 模式和参数均未变化，跳过上报"));
        co_return;
    }
    // Comes before the token check, so the event is tracked without a login too.
    trackChange(buildEventProps(mode, next, previous));
    const std::optional<QString> token = authService().accessToken();
    // An empty token counts as no login; past this point *token can be read.
    if (!token || token->isEmpty()) {
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 未登录，跳过上报"));
        co_return;
    }
    SimpleLogger::info(QStringLiteral("📊 [调参上报] 开始上报 (vehicleSn=") + vehicleSn + QStringLiteral(", mode=") + mode +
                       QLatin1Char(')'));
    try {
        const Reply reply = co_await postRecord(authService().dealerBaseUrl(), QString::fromLatin1(path),
                                                recordText(mode, next, previous, vehicleSn), *token,
                                                authService().env() == DealerEnvType::test, EmptyReply::isObject);
        // A reply that arrived can still be a refusal; its code is dumped as JSON, which works for
        // a number as well as a string.
        if (reply.accepted()) {
            SimpleLogger::info(QStringLiteral("✅ [调参上报] 成功 (vehicleSn=") + vehicleSn + QLatin1Char(')'));
            co_return;
        }
        const QString msg = reply.msg.is_null() ? QStringLiteral("未知错误") : jsonText(reply.msg);
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 业务失败: ") + msg + QStringLiteral(" (code=") +
                           QString::fromUtf8(json::dump(reply.code)) + QLatin1Char(')'));
    } catch (const HttpError& e) {
        // Has its own handler so that the log line gets describe(); other standard exceptions go
        // to the next one.
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 请求失败（已忽略）: ") + e.describe());
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 请求失败（已忽略）: ") + errortext::what(e));
    }
}
