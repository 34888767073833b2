#include "settings/motion/ParameterChangeReporter.h"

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
        const std::string stem = kPropStems[i];
        if (previous) props[stem + "_old_value"] = previous->setFor(mode).at(Param(i)).gear;
        props[stem + "_new_value"] = now.at(Param(i)).gear;
    }
    return props;
}

void ParameterChangeReporter::trackChange(const Json& props) {
    eventTracker().track(QString::fromLatin1(eventName), props);
}

std::unique_ptr<HttpClient> ParameterChangeReporter::createClient() {
    HttpOptions o;
    o.baseUrl = authService().dealerBaseUrl();
    o.connectTimeout = connectTimeout;
    o.receiveTimeout = receiveTimeout;
    return std::make_unique<HttpClient>(o, &_nam);
}

QByteArray ParameterChangeReporter::recordText(const QString& mode, const MotionModeParams& next,
                                               const std::optional<MotionModeParams>& previous,
                                               const QString& vehicleSn) {
    Json record = Json::object();
    record["vehicle_sn"] = vehicleSn.toStdString();
    record["driving_mode"] = mode.toStdString();
    record["old_value"] = previous ? Json(previous->toJsonText().toStdString()) : Json();
    record["new_value"] = next.toJsonText().toStdString();
    return json::dump(record);
}

QCoro::Task<void> ParameterChangeReporter::report(QString mode, MotionModeParams next,
                                                  std::optional<MotionModeParams> previous, QString vehicleSn) {
    if (previous && *previous == next) {
        SimpleLogger::info(QStringLiteral("📊 [调参上报] 模式和参数均未变化，跳过上报"));
        co_return;
    }
    trackChange(buildEventProps(mode, next, previous));
    const std::optional<QString> token = authService().accessToken();
    if (!token || token->isEmpty()) {
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 未登录，跳过上报"));
        co_return;
    }
    SimpleLogger::info(QStringLiteral("📊 [调参上报] 开始上报 (vehicleSn=") + vehicleSn + QStringLiteral(", mode=") + mode +
                       QLatin1Char(')'));
    ++_inFlight;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{_inFlight};
    const QByteArray body = recordText(mode, next, previous, vehicleSn);
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                        {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
    headers += signRequest(body, authService().env() == DealerEnvType::test);
    try {
        const std::unique_ptr<HttpClient> client = createClient();
        const HttpResponse response = co_await client->post(QString::fromLatin1(path), body, {}, headers);
        // An empty body is an answer without a code, not a broken one.
        const Json reply = response.body.trimmed().isEmpty() ? Json::object() : json::parse(response.body);
        if (!reply.is_object()) throw std::runtime_error("reply is not a JSON object: " + reply.dump());
        const Json code = reply.contains("code") ? reply["code"] : Json();
        if (!code.is_null() && !code.is_number_integer())
            throw std::runtime_error("reply code is not an integer: " + code.dump());
        if (code.is_number_integer() && code.get<qint64>() == 0) {
            SimpleLogger::info(QStringLiteral("✅ [调参上报] 成功 (vehicleSn=") + vehicleSn + QLatin1Char(')'));
            co_return;
        }
        const QString msg = reply.contains("msg") && !reply["msg"].is_null() ? jsonText(reply["msg"])
                                                                             : QStringLiteral("未知错误");
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 业务失败: ") + msg + QStringLiteral(" (code=") +
                           QString::fromUtf8(json::dump(code)) + QLatin1Char(')'));
    } catch (const HttpError& e) {
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 请求失败（已忽略）: ") + e.describe());
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("⚠️ [调参上报] 请求失败（已忽略）: ") + QString::fromUtf8(e.what()));
    }
}
