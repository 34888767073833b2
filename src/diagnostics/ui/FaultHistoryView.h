#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/FaultHistoryViewState.h"

#include <QWidget>
#include <array>
#include <optional>

class FaultHistoryItemDelegate;
class FaultHistoryProgressRing;
class FaultHistoryListModel;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class Spinner;

// The fault tab's "History" sub-tab: fetches the vehicle's fault history when
// made, then the summary card, the level chips and the filtered list. Every
// widget is made once: a change of the state or the language updates them in
// place, and the list is a view over a model, so a history of thousands of
// records, a filter change or a retry builds no widget per record.
class FaultHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit FaultHistoryView(QWidget* parent = nullptr);
    ~FaultHistoryView() override;

    FaultHistoryViewState& state() { return *_state; }
    // The page the load state shows: "historyFetching", "historyFailed" or "historyLoaded".
    QWidget* panel() const;
    QListView* listView() const { return _list; }
    FaultHistoryListModel* listModel() const { return _model; }

private:
    void onStateChanged();
    void fetch();
    QWidget* buildFetching();
    QWidget* buildFailed();
    QWidget* buildLoaded();
    void showFetching(const FaultHistoryFetching& s);
    void showFailed(const FaultHistoryFailed& s);
    void showLoaded(const FaultHistoryLoaded& s);

    FaultHistoryViewState* _state = nullptr;
    QStackedWidget* _pages = nullptr;

    // Fetching.
    QWidget* _fetchingPage = nullptr;
    FaultHistoryProgressRing* _ring = nullptr;
    Spinner* _fetchSpinner = nullptr;
    QLabel* _fetchText = nullptr;
    QLabel* _fetchedCount = nullptr;
    QProgressBar* _fetchBar = nullptr;
    QLabel* _fetchAgain = nullptr;

    // Failed.
    QWidget* _failedPage = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _failedRetry = nullptr;

    // Loaded.
    QWidget* _loadedPage = nullptr;
    QLabel* _summaryIcon = nullptr;
    QLabel* _summaryTitle = nullptr;
    QLabel* _summaryTime = nullptr;
    QWidget* _counterRow = nullptr;
    std::array<QLabel*, faultcategory::count> _counters{};
    QPushButton* _summaryRetry = nullptr;
    QWidget* _chipRow = nullptr;
    QPushButton* _allChip = nullptr;
    std::array<QPushButton*, faultcategory::count> _chips{};
    QStackedWidget* _listStack = nullptr;
    QListView* _list = nullptr;
    FaultHistoryListModel* _model = nullptr;
    FaultHistoryItemDelegate* _delegate = nullptr;
    QPushButton* _listRetry = nullptr;
    QWidget* _empty = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _cancelFilter = nullptr;
    // Whether the model holds the present load under the present filter.
    bool _listCurrent = false;
    std::optional<int> _listFilter;
    std::optional<bool> _summaryAny;

    Subscription _trSub;
};
