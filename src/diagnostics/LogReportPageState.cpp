/*
 * Holds the issue report form and carries out its submission. Setters change a field and emit
 * changed(), and those for the report's content also mark the form as touched, which stops the
 * defaults from being renewed. Work that waits for the network runs in static coroutines holding a
 * QPointer instead of this, and they check it after a wait before using the form. A submission
 * works on a snapshot: it creates the cloud task, passes the task id to the vehicle if its logs
 * are wanted, then starts the upload of the tool's own logs under that same id.
 */
#include "diagnostics/LogReportPageState.h"

#include "core/ErrorText.h"
#include "TranslationKeys.h"
#include "cloud/AuthService.h"
#include "cloud/RequestUtils.h"
#include "core/Clock.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/VehicleSession.h"
#include "diagnostics/FaultReportTask.h"
#include "diagnostics/LogReportCloud.h"
#include "diagnostics/PcLogUploadService.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"

#include <algorithm>

namespace {

const Translator& texts() { return translatorProvider().state(); }

QString truth(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString timeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

QString listText(const QStringList& items) { return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'); }

// Rebuilds the moment from its wall-clock hour and minute, so 14:05:37.250 becomes 14:05:00.000,
// in local time.
QDateTime withoutSeconds(const QDateTime& t) { return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())); }

const QString kFailed = QStringLiteral("上报失败：");

} // namespace

// If a status is already there, startingLogTypes() has taken it into account, so the link counts
// as seen and onStatus() has nothing to catch up on.
LogReportPageState::LogReportPageState(QString serial, LogReportPrompts& prompts, QObject* parent)
    : NotifierBase(parent), _serial(std::move(serial)), _prompts(prompts),
      _faultDateTime(Clock::instance().localNow()), _logTypeFlags(startingLogTypes()),
      _linkStatusSeen(DealerClient::instance().latestStatus().has_value()) {
    DealerClient& dealer = DealerClient::instance();
    QObject::connect(&dealer, &DealerClient::statusStream, this, [this] { onStatus(); });
    QObject::connect(&dealer, &DealerClient::connectionStream, this, [this](bool connected) {
        // A lost link clears the mark, so that the first status of the next one sets the log types
        // again.
        if (!connected) _linkStatusSeen = false;
    });
}

// Only the first status of a link matters here; later ones return at once and can't undo what is
// ticked.
void LogReportPageState::onStatus() {
    if (_linkStatusSeen) return;
    _linkStatusSeen = true;
    // The vehicle's own protocol version decides, also for the options offered.
    if (!_touched) _logTypeFlags = startingLogTypes();
    // Emitted for a touched form too: its ticks stay, but the options offered may have changed
    // with the status.
    emit changed();
}

int LogReportPageState::startingLogTypes() {
    return navLogsOffered() ? faultreport::logSystem | faultreport::logNavStd : faultreport::logSystem;
}

// The time keeps its seconds here, unlike one that goes through setFaultDateTime().
void LogReportPageState::takeOpeningDefaults() {
    if (_touched) return;
    _faultDateTime = Clock::instance().localNow();
    _logTypeFlags = startingLogTypes();
    emit changed();
}

// With no status received yet the answer is false, so the form starts with system logs only.
bool LogReportPageState::navLogsOffered() {
    const std::optional<VehicleStatus>& status = DealerClient::instance().latestStatus();
    return status && status->hasValidTcpVersion();
}

// Paths are compared by id alone, so an entry from a newer fetch still matches one picked earlier.
bool LogReportPageState::isSelected(const DeviceLogPath& path) const {
    for (const DeviceLogPath& p : _selectedPaths)
        if (p.id == path.id) return true;
    return false;
}

bool LogReportPageState::canSubmit() const { return !_isSubmitting && !_issueDescription.trimmed().isEmpty(); }

QString LogReportPageState::shownSerial() const {
    const QString sn = currentDeviceProvider().state().sn;
    return sn.isEmpty() ? _serial : sn;
}

QString LogReportPageState::capDescription(const QString& text) {
    if (text.size() <= maxDescriptionUnits) return text;
    // Example: in a text of 401 units whose last two form one emoji, unit 399 is a high surrogate,
    // so the cut moves from 400 to 399 and the emoji goes as a whole.
    qsizetype cut = maxDescriptionUnits;
    // Never half a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

// The kept text is returned even when nothing changed. With 400 units stored, typing one more at
// the end gives the same text again: no signal is sent, and the return value is how the caller
// learns of the cut.
QString LogReportPageState::setIssueDescription(const QString& text) {
    const QString kept = capDescription(text);
    if (kept != _issueDescription) {
        _issueDescription = kept;
        _touched = true;
        emit changed();
    }
    return kept;
}

void LogReportPageState::setRequestDeviceLogs(bool on) {
    if (_requestDeviceLogs == on) return;
    _requestDeviceLogs = on;
    _touched = true;
    emit changed();
}

void LogReportPageState::setBeforeHours(int hours) {
    // Clamped before the comparison, so asking for 30 while 24 is set counts as no change.
    hours = std::clamp(hours, minHours, maxHours);
    if (_beforeHours == hours) return;
    _beforeHours = hours;
    _touched = true;
    emit changed();
}

void LogReportPageState::setFaultDateTime(const QDateTime& when) {
    _faultDateTime = withoutSeconds(when);
    _touched = true;
    emit changed();
}

// Folding a section does not touch the form, so the opening defaults are still renewed afterwards.
void LogReportPageState::flip(bool& flag) {
    flag = !flag;
    emit changed();
}

void LogReportPageState::toggleDeviceSection() { flip(_deviceSectionExpanded); }
void LogReportPageState::toggleFaultTimeSection() { flip(_faultTimeSectionExpanded); }
void LogReportPageState::toggleDescriptionSection() { flip(_descriptionSectionExpanded); }
void LogReportPageState::toggleMoreOptionsSection() { flip(_moreOptionsSectionExpanded); }

// Expects a single type bit, which the XOR below ticks or unticks.
void LogReportPageState::toggleLogType(int bit) {
    // Flags equal to the bit mean that it is the only one set; flipping it would leave 0, a report
    // without a log type.
    if (_logTypeFlags == bit) return; // the last type stays ticked
    const int old = _logTypeFlags;
    _logTypeFlags ^= bit;
    _touched = true;
    // The folder lists belong to the advanced nav type and go when it is off, so ticking it again
    // starts with a new fetch.
    if (!(_logTypeFlags & faultreport::logNavAdv)) {
        _availablePaths.clear();
        _selectedPaths.clear();
    }
    emit changed();
    // Compares old and new flags so that only the step from off to on fetches, not a change of
    // another type. The list can be filled already when a fetch from an earlier tick ended after
    // the box was unticked.
    if ((_logTypeFlags & faultreport::logNavAdv) && !(old & faultreport::logNavAdv) && _availablePaths.isEmpty())
        startGuarded(QStringLiteral("loadDeviceLogPaths"), loadDeviceLogPaths());
}

QCoro::Task<void> LogReportPageState::loadDeviceLogPaths() { return runLoad(QPointer<LogReportPageState>(this)); }

// Static, with a guarded pointer: the page may be destroyed during the fetch. The code before the
// first co_await may use self unchecked, as loadDeviceLogPaths() has just made it from a living
// object.
QCoro::Task<void> LogReportPageState::runLoad(QPointer<LogReportPageState> self) {
    self->_isLoadingPaths = true;
    emit self->changed();
    QList<DeviceLogPath> list = co_await fetchDeviceLogPaths();
    if (!self) co_return;
    // Whichever fetch ends last sets both lists, also after the box was unticked.
    self->_availablePaths = list;
    // Each path starts out ticked; the technician removes the unwanted ones.
    self->_selectedPaths = list;
    // Reached after a failed fetch too, since that gives an empty list instead of throwing.
    self->_isLoadingPaths = false;
    emit self->changed();
}

void LogReportPageState::togglePathSelection(const DeviceLogPath& path) {
    if (isSelected(path)) {
        _selectedPaths.removeIf([&](const DeviceLogPath& p) { return p.id == path.id; });
    } else {
        _selectedPaths.append(path);
    }
    _touched = true;
    emit changed();
}

QCoro::Task<void> LogReportPageState::pickFaultDate() {
    QPointer<LogReportPageState> self(this);
    const std::optional<QDateTime> picked = co_await _prompts.pickDate(_faultDateTime);
    // The sheet may close after the page is gone, so self is tested before any member is used. A
    // cancelled sheet leaves the form untouched.
    if (!self || !picked) co_return;
    setFaultDateTime(*picked);
}

QCoro::Task<void> LogReportPageState::pickFaultTime() {
    QPointer<LogReportPageState> self(this);
    const std::optional<QDateTime> picked = co_await _prompts.pickTime(_faultDateTime);
    if (!self || !picked) co_return;
    setFaultDateTime(*picked);
}

// Checks the description itself, whatever state the button shows, and sends the trimmed text. No
// member is used after the final co_await, because this object may be gone by then.
QCoro::Task<void> LogReportPageState::submitLogReport() {
    const QString description = _issueDescription.trimmed();
    if (description.isEmpty()) {
        _prompts.showError(tk::logDescEmpty(texts()));
        co_return;
    }
    _isSubmitting = true;
    emit changed();
    // Copies the form now, so edits made while the requests run don't alter this report.
    Submission job{description, _faultDateTime, _beforeHours, _logTypeFlags, _requestDeviceLogs, {}};
    for (const DeviceLogPath& p : _selectedPaths) job.paths << p.path;
    co_await runSubmit(QPointer<LogReportPageState>(this), std::move(job));
}

// Runs to its end even if the page goes away. Errors are only noted in the handlers; the closing
// part shows them once it knows that the page still lives.
QCoro::Task<void> LogReportPageState::runSubmit(QPointer<LogReportPageState> self, Submission job) {
    std::optional<QString> failure;
    bool notBound = false;
    try {
        // Uses the connected device's serial and not the tab's fallback from shownSerial():
        // without a device the report stops before a cloud task exists.
        const QString sn = currentDeviceProvider().state().sn;
        if (sn.isEmpty()) throw LogReportError(QStringLiteral("未能获取设备序列号，请确认设备已连接并完成认证"));
        const QString region = VehicleSession::instance().region().value_or(QString());
        // The test environment is exempt from the region check; elsewhere a missing or unsupported
        // region ends the report before any request.
        if (authService().env() != DealerEnvType::test && !VehicleSession::normalizedRegion(region))
            throw LogReportError(QStringLiteral("车辆区域缺失或不支持（region=") +
                                 (region.isEmpty() ? QStringLiteral("missing") : region) +
                                 QStringLiteral("），请重新连接车辆后再试"));
        SimpleLogger::info(QStringLiteral("[LogReport] Step2: 获取 task_id from 云端, sn=") + sn);
        const FaultReportTask task =
            co_await createFaultReportTask(job.faultDateTime, job.description, qint64(job.beforeHours) * 3600,
                                           job.logTypeFlags, job.requestDeviceLogs, sn, region);
        const QString raw = task.taskId;
        // The raw id is what the technician gets to see; the vehicle command and the upload use
        // the normalised one.
        const QString normalised = normalizeTaskId(raw);
        SimpleLogger::info(QStringLiteral("[LogReport] Step1 OK: raw=") + raw + QStringLiteral(", hex=") + normalised);
        bool accepted = false;
        if (!job.requestDeviceLogs) {
            SimpleLogger::info(QStringLiteral("[LogReport] Step3: 跳过（_requestDeviceLogs=false）"));
        } else {
            // A refusal or timeout of the vehicle gives false and does not fail the report: the
            // cloud task exists already, and the success dialog tells the two outcomes apart.
            accepted = co_await sendReportTask(job, normalised);
        }
        if (self) {
            emit self->changed();
            self->_prompts.showReportSuccess(raw, accepted);
        }
        // Outside the self check on purpose, so the tool's logs are uploaded without the page too.
        // A failure to create the task skips this, as there is no id to upload under.
        uploadPcLogsInBackground(job.faultDateTime, job.beforeHours, normalised, region);
    } catch (const ServerBusinessError& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] 服务端返回业务错误"), errortext::what(e));
        // An unbound vehicle gets its own prompt in place of the general error text.
        if (e.code() == faultreport::notBoundCode) notBound = true;
        else failure = kFailed + e.msg();
    } catch (const HttpError& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] 云端 API 请求失败"), e.describe());
        failure = kFailed + faultreport::httpErrorText(e);
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] 日志上报失败"), errortext::prefixed(e));
        failure = kFailed + errortext::prefixed(e);
    }
    if (!self) co_return;
    if (notBound) self->_prompts.showNotBound();
    if (failure) self->_prompts.showError(*failure);
    // Cleared for success and failure alike; otherwise canSubmit() would stay false.
    self->_isSubmitting = false;
    emit self->changed();
}

// Sends the log window in two forms, as start and end times and as a length in minutes. With
// beforeHours 2 the start lies 7200 seconds before the fault and duration_min is 120.
QCoro::Task<bool> LogReportPageState::sendReportTask(Submission job, QString taskId) {
    const int flags = job.logTypeFlags;
    const qint64 end = epochSeconds(job.faultDateTime);
    const QDateTime startAt = job.faultDateTime.addSecs(-qint64(job.beforeHours) * 3600);
    const qint64 start = epochSeconds(startAt);
    // Filtered by the flag as well, because a fetch that ends late can refill the selection after
    // the advanced nav type was unticked.
    const QStringList paths = (flags & faultreport::logNavAdv) ? job.paths : QStringList();
    Json data = Json::object();
    data["op_type"] = 1;
    data["log_type"] = flags;
    data["task_id"] = taskId.toStdString();
    data["duration_min"] = job.beforeHours * 60;
    data["start_time"] = start;
    data["end_time"] = end;
    // With no paths the key is left out instead of being sent as an empty array.
    if (!paths.isEmpty()) {
        Json list = Json::array();
        for (const QString& p : paths) list.push_back(p.toStdString());
        data["adv_custom_paths"] = list;
    }
    SimpleLogger::infoLines({
        QStringLiteral("[LogReport] Step3: 下发 control_report_task"),
        QStringLiteral("  log_type     : ") + QString::number(flags) + QStringLiteral(" (system=") +
            truth(flags & faultreport::logSystem) + QStringLiteral(", navStd=") + truth(flags & faultreport::logNavStd) +
            QStringLiteral(", navAdv=") + truth(flags & faultreport::logNavAdv) + QStringLiteral(")"),
        QStringLiteral("  duration_min : ") + QString::number(job.beforeHours * 60) + QStringLiteral(" (兜底)"),
        QStringLiteral("  start_time   : ") + QString::number(start) + QStringLiteral(" (") + timeText(startAt) +
            QStringLiteral(")"),
        QStringLiteral("  end_time     : ") + QString::number(end) + QStringLiteral(" (") + timeText(job.faultDateTime) +
            QStringLiteral(")"),
        QStringLiteral("  adv_custom_paths: ") + QString::number(paths.size()) + QStringLiteral(" 条 ") + listText(paths),
        QStringLiteral("  task_id      : ") + taskId,
        QStringLiteral("  full data    : ") + QString::fromUtf8(json::dump(data)),
    });
    // Failures of the command are logged and end in the false below, so they don't reach the error
    // handling of runSubmit().
    try {
        const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("control_report_task"), data);
        if (r.code == 0) {
            SimpleLogger::info(QStringLiteral("[LogReport] Step3 ✅ 车端已接受打包任务"));
            co_return true;
        }
        SimpleLogger::warn(QStringLiteral("[LogReport] Step3 ❌ 车端拒绝打包: code=") + QString::number(r.code) +
                           QStringLiteral(", msg=") + r.msg);
    } catch (const DealerTimeoutError& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] Step3 ⏱ control_report_task 响应超时"), errortext::prefixed(e));
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[LogReport] Step3 ❌ 下发车端命令异常"), errortext::prefixed(e));
        SimpleLogger::error(QStringLiteral("[LogReport] Step3 StackTrace"), QStringLiteral("sendReportTask"));
    }
    co_return false;
}
