#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/FaultDiagnosisViewState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// The fault tab's "Active" sub-tab: the start, scanning, failed, healthy or
// results panel of its state, rebuilt on every change and language change.
class FaultDiagnosisView : public QWidget {
    Q_OBJECT
public:
    explicit FaultDiagnosisView(QWidget* parent = nullptr);
    ~FaultDiagnosisView() override;

    FaultDiagnosisViewState& state() { return *_state; }
    FaultDiagnosisViewState::Panel shownPanel() const { return _shown; }
    QWidget* panel() const { return _panel; }

private:
    void rebuild();
    void startDiagnosis();
    QWidget* buildStart();
    QWidget* buildScanning();
    QWidget* buildFailed();
    QWidget* buildHealthy();
    QWidget* buildResults();
    QWidget* buildCard(const DetectedFault& fault, QWidget* parent);

    FaultDiagnosisViewState* _state = nullptr;
    FaultDiagnosisViewState::Panel _shown = FaultDiagnosisViewState::Panel::start;
    QVBoxLayout* _layout = nullptr;
    QPointer<QWidget> _panel;
    Subscription _trSub;
};
