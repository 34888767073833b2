#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"
#include "diagnostics/FaultCodeTable.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

// The diagnosis sub-tab's state: one "get_fault_data" beside a progress
// animation of the ten check groups that lasts at least 3 s, then the faults,
// a healthy result or the failure. Owned by its view; a diagnosis whose view
// is gone ends without a change, report or event.
class FaultDiagnosisViewState : public NotifierBase {
    Q_OBJECT
public:
    // Which panel the state shows.
    enum class Panel { start, scanning, failed, healthy, results };

    explicit FaultDiagnosisViewState(QObject* parent = nullptr);

    bool isScanning() const { return _isScanning; }
    bool isDone() const { return _isDone; }
    const QList<DetectedFault>& faults() const { return _faults; }
    const std::optional<QString>& errorText() const { return _errorText; }
    const std::optional<QDateTime>& diagnosedAt() const { return _diagnosedAt; }
    int progressStep() const { return _progressStep; }
    bool isAnimating() const { return _isAnimating; }
    const QSet<qint64>& activeCodes() const { return _activeCodes; }
    Panel panel() const;

    // A second start while one runs is ignored.
    QCoro::Task<void> startDiagnosis();
    // Between two revealed check groups.
    std::chrono::milliseconds stepInterval{300};

private:
    // true when the command succeeded; never throws.
    static QCoro::Task<bool> fetchCurrentFaults(QPointer<FaultDiagnosisViewState> self);
    static QCoro::Task<void> animateCheckProgress(QPointer<FaultDiagnosisViewState> self,
                                                  std::chrono::milliseconds step);
    static QCoro::Task<void> runDiagnosis(QPointer<FaultDiagnosisViewState> self);

    bool _isScanning = false;
    bool _isDone = false;
    QList<DetectedFault> _faults;
    std::optional<QString> _errorText;
    std::optional<QDateTime> _diagnosedAt;
    int _progressStep = 0;
    bool _isAnimating = false;
    QSet<qint64> _activeCodes;
};
