#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/FaultHistoryViewState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// The fault tab's "History" sub-tab: fetches the vehicle's fault history when
// made, then the summary card, the level chips and the filtered list, rebuilt
// on every change and language change.
class FaultHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit FaultHistoryView(QWidget* parent = nullptr);
    ~FaultHistoryView() override;

    FaultHistoryViewState& state() { return *_state; }
    QWidget* panel() const { return _panel; }

private:
    void rebuild();
    void fetch();
    QWidget* buildFetching(const FaultHistoryFetching& s);
    QWidget* buildFailed(const FaultHistoryFailed& s);
    QWidget* buildLoaded(const FaultHistoryLoaded& s);
    QWidget* buildItem(const FaultHistoryRecord& r, bool first, QWidget* parent);

    FaultHistoryViewState* _state = nullptr;
    QVBoxLayout* _layout = nullptr;
    QPointer<QWidget> _panel;
    Subscription _trSub;
};
