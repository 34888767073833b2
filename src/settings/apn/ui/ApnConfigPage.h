#pragma once

#include "core/StateNotifier.h"
#include "core/ui/AppDialog.h"
#include "core/ui/BottomSheet.h"
#include "settings/apn/ApnConfigPageState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ApnBusyLayer;
class ApnEntryRow;
class ApnOptionTile;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SettingsErrorView;

// The device screen's APN tab: which access point the vehicle's modem uses,
// the switch between the preset and a custom entry, and the custom entries.
// It reads the vehicle after its first frame, on Refresh and Retry and after
// each change; while the link is not connected it only says so.
class ApnConfigPage : public QWidget, public ApnPrompts {
    Q_OBJECT
public:
    enum class Showing { disconnected, loading, error, legacy, content };

    explicit ApnConfigPage(QWidget* parent = nullptr);
    ~ApnConfigPage() override;

    ApnConfigPageState& state() { return *_state; }
    Showing showing() const { return _showing; }
    ApnOptionTile* systemTile() const { return _systemTile; }
    ApnOptionTile* customTile() const { return _customTile; }
    QPushButton* refreshButton() const { return _refresh; }
    QPushButton* addButton() const { return _add; }
    QLabel* limitLabel() const { return _limit; }
    SettingsErrorView* errorView() const { return _errorView; }
    ApnBusyLayer* busyLayer() const { return _busy; }
    // One row per custom entry, in list order ("apnRow"), with its buttons
    // "apnRowEdit", "apnRowDelete" and the labels "apnRowName", "apnRowApn", "apnRowUse".
    QList<QWidget*> rows() const;
    // The dialog and the sheet the tab has open, if any.
    AppDialog* openDialog() const { return _dialog; }
    BottomSheet* openSheet() const { return _sheet; }

    // ApnPrompts
    QCoro::Task<bool> confirmSwitch() override;
    QCoro::Task<std::optional<ApnEntry>> pickCustomEntry(QList<ApnEntry> entries,
                                                         std::optional<qint64> selectedId) override;
    QCoro::Task<void> showDeleteActive() override;
    QCoro::Task<bool> confirmDelete() override;
    void showApnSheet(std::shared_ptr<ApnSheetState> sheet) override;
    void showError(QString text) override;
    void showWarning(QString text) override;

private:
    QWidget* buildContent();
    QWidget* buildLegacy();
    void refresh();
    void fillContent(const ApnConfig& config);
    QWidget* buildEmptyView();
    // Puts the rows in the order of entries, reusing an entry's row.
    void relist(const QList<ApnEntry>& entries);
    void start(const char* what, QCoro::Task<void> task);
    QCoro::Task<int> ask(QString name, QString title, QString content, QList<QPushButton*> actions);

    ApnConfigPageState* _state = nullptr;
    Showing _showing = Showing::loading;
    QStackedLayout* _stack = nullptr;
    QLabel* _disconnected = nullptr;
    QWidget* _loading = nullptr;
    SettingsErrorView* _errorView = nullptr;
    QWidget* _legacy = nullptr;
    QWidget* _content = nullptr;
    ApnBusyLayer* _busy = nullptr;
    QPushButton* _refresh = nullptr;
    ApnOptionTile* _systemTile = nullptr;
    ApnOptionTile* _customTile = nullptr;
    QWidget* _rowsBox = nullptr;
    QVBoxLayout* _rowsColumn = nullptr;
    QList<ApnEntryRow*> _rows;
    QWidget* _empty = nullptr;
    QPushButton* _add = nullptr;
    QLabel* _limit = nullptr;
    struct Texts {
        QLabel* title = nullptr;
        QLabel* current = nullptr;
        QLabel* management = nullptr;
        QLabel* maxHint = nullptr;
        QLabel* emptyTitle = nullptr;
        QLabel* emptyDesc = nullptr;
        QLabel* legacyHint = nullptr;
        QLabel* legacyTitle = nullptr;
        QLabel* legacyCurrent = nullptr;
        ApnOptionTile* legacyTile = nullptr;
    } _texts;
    QPointer<AppDialog> _dialog;
    QPointer<BottomSheet> _sheet;
    Subscription _trSub;
    Subscription _linkSub;
};
