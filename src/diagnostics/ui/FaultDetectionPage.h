#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/ui/FaultDiagnosisView.h"
#include "diagnostics/ui/FaultHistoryView.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;

// The device screen's fault tab: the "Active" and "History" sub-tabs. Each
// sub-tab's view is made when first shown (History fetches then) and kept
// while the page lives.
class FaultDetectionPage : public QWidget {
    Q_OBJECT
public:
    explicit FaultDetectionPage(QString serial, QWidget* parent = nullptr);
    const QString& serial() const { return _serial; }

    QTabBar* tabBar() const { return _bar; }
    // none until the sub-tab was first shown.
    FaultDiagnosisView* diagnosisView() const { return _diagnosis; }
    FaultHistoryView* historyView() const { return _history; }

private:
    void showSubTab(int index);
    void retranslate();

    QString _serial;
    QTabBar* _bar = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _slots[2] = {nullptr, nullptr};
    QPointer<FaultDiagnosisView> _diagnosis;
    QPointer<FaultHistoryView> _history;
    Subscription _trSub;
};
