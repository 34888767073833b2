#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/FaultDiagnosisViewState.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;
class Spinner;

// The fault tab's "Active" sub-tab: the start, scanning, failed, healthy or
// results panel of its state. A panel is built when the state moves to it
// and on a language change; the scanning panel keeps its spinners and rows
// while the progress runs and only updates them, so the spinners turn.
class FaultDiagnosisView : public QWidget {
    Q_OBJECT
public:
    explicit FaultDiagnosisView(QWidget* parent = nullptr);
    ~FaultDiagnosisView() override;

    FaultDiagnosisViewState& state() { return *_state; }
    FaultDiagnosisViewState::Panel shownPanel() const { return _shown; }
    QWidget* panel() const { return _panel; }
    // The scanning panel's main spinner; none on the other panels.
    Spinner* scanningSpinner() const { return _scan.spinner; }

private:
    void onStateChanged();
    void rebuild();
    void startDiagnosis();
    void updateScanning();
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
    // One revealed check group of the scanning panel, kept while it shows.
    struct ScanRow {
        QWidget* row = nullptr;
        QLabel* icon = nullptr;
        Spinner* spinner = nullptr;
        QLabel* label = nullptr;
        QLabel* status = nullptr;
        QString shownStatus;
    };
    struct ScanWidgets {
        Spinner* spinner = nullptr;
        QLabel* text = nullptr;
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
        std::vector<ScanRow> revealed;
    } _scan;
    Subscription _trSub;
};
