/*
 * Runs one diagnosis and keeps the state its view draws from. startDiagnosis marks the run and
 * hands over to runDiagnosis, which starts the fetch and the animation together and closes the run
 * when both have ended. The coroutines hold the object through a QPointer and test it after
 * suspending, since the view may be destroyed meanwhile.
 */
#include "diagnostics/FaultDiagnosisViewState.h"

#include "core/Clock.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"
#include "diagnostics/FaultDiagnosisReporter.h"
#include "diagnostics/FaultDiagnosisViewStateReading.h"
#include "settings/common/SettingsErrors.h"
#include "vehicle/DealerClient.h"

FaultDiagnosisViewState::FaultDiagnosisViewState(QObject* parent) : NotifierBase(parent) {}

// The order of the tests matters. A running scan hides the last outcome, and the error is tested
// before the faults because a failed fetch leaves the previous _faults in place.
FaultDiagnosisViewState::Panel FaultDiagnosisViewState::panel() const {
    if (_isScanning || _isAnimating) return Panel::scanning;
    if (!_isDone) return Panel::start;
    if (_errorText) return Panel::failed;
    if (_faults.isEmpty()) return Panel::healthy;
    return Panel::results;
}

QCoro::Task<void> FaultDiagnosisViewState::startDiagnosis() {
    if (_isScanning) co_return;
    // Set before the first suspension, so a second call finds it and returns.
    _isScanning = true;
    _errorText.reset();
    _activeCodes.clear();
    emit changed();
    co_await runDiagnosis(QPointer<FaultDiagnosisViewState>(this));
}

QCoro::Task<void> FaultDiagnosisViewState::runDiagnosis(QPointer<FaultDiagnosisViewState> self) {
    // Both run side by side: the diagnosis lasts as long as the longer one.
    QCoro::Task<bool> fetch = fetchCurrentFaults(self);
    QCoro::Task<void> animation = animateCheckProgress(self, self->stepInterval);
    const bool succeeded = co_await std::move(fetch);
    // The animation is awaited after a failed fetch as well, so a quick error still appears only
    // when the steps have run.
    co_await std::move(animation);
    if (!self) co_return;
    self->_isScanning = false;
    self->_isDone = true;
    self->_diagnosedAt = Clock::instance().localNow();
    emit self->changed();
    if (!succeeded) co_return;
    const QList<DetectedFault> faults = self->_faults;
    reportDiagnosisToCloud(faults);
    trackDiagnosisResult(faults);
}

QCoro::Task<bool> FaultDiagnosisViewState::fetchCurrentFaults(QPointer<FaultDiagnosisViewState> self) {
    try {
        const DealerResponse r = co_await DealerClient::instance().request(QStringLiteral("get_fault_data"));
        if (r.code != 0) throw DealerError(settingserrors::codeMessage({}, r.code, r.msg).toStdString());
        // A reply without "fault_list" counts as an empty list and therefore as healthy.
        const Json list = json::optArray(r.data, "fault_list").value_or(Json::array());
        const QDateTime replyTime = Clock::instance().localNow();
        QList<DetectedFault> faults;
        // Entries are parsed into a local list first: one malformed entry throws, fails the whole
        // fetch and leaves _faults as it was.
        for (const Json& entry : list) faults << faultdiagnosisreading::parseFaultEntry(entry, replyTime);
        if (self) {
            self->_faults = faults;
            self->_activeCodes.clear();
            for (const DetectedFault& f : faults) self->_activeCodes.insert(f.code);
            emit self->changed();
        }
        SimpleLogger::info(QStringLiteral("[FaultDetection] 当前故障: ") + QString::number(faults.size()) +
                           QStringLiteral(" 条"));
        co_return true;
    } catch (const std::exception& e) {
        const QString text = settingserrors::text(e);
        SimpleLogger::error(QStringLiteral("[FaultDetection] 获取当前故障失败"), text);
        if (self) {
            self->_errorText = text;
            emit self->changed();
        }
    }
    co_return false;
}

QCoro::Task<void> FaultDiagnosisViewState::animateCheckProgress(QPointer<FaultDiagnosisViewState> self,
                                                                std::chrono::milliseconds step) {
    if (!self) co_return;
    self->_isAnimating = true;
    self->_progressStep = 0;
    emit self->changed();
    const int groups = int(faultCheckGroups().size());
    for (int i = 1; i <= groups; ++i) {
        // With ten groups and the default 300 ms step the loop takes about 3 s, and _progressStep
        // runs from 0 to 10.
        co_await sleepUnlessStopped(step, {});
        if (!self) co_return;
        self->_progressStep = i;
        emit self->changed();
    }
    self->_isAnimating = false;
    emit self->changed();
}
