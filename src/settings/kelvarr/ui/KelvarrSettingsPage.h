/*
 * Declares the tab widget and its role as KelvarrSettingsPages, the interface through which its
 * own state asks for pages to be opened. The state decides when to open one, and the tab knows how
 * to push it. What the user sees follows from the state by way of refresh.
 */
#pragma once

#include "core/StateNotifier.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"

#include <QWidget>

class LineLimitedLabel;
class ParamReadingView;
class ParamSettingCard;
class QLabel;
class QPushButton;
class QStackedLayout;

// The device screen's smart-passage tab: reads the vehicle after its first
// frame; the reading view, the read-failed view with Retry, or the two
// settings with their Adjust buttons.
class KelvarrSettingsPage : public QWidget, public KelvarrSettingsPages {
    Q_OBJECT
public:
    // The three views of the tab, one for each outcome of refresh.
    enum class Showing { loading, error, settings };

    explicit KelvarrSettingsPage(QWidget* parent = nullptr);
    ~KelvarrSettingsPage() override;

    // Valid until the destructor starts, which deletes the state first.
    KelvarrSettingsPageState& state() { return *_state; }
    Showing showing() const { return _showing; }
    ParamSettingCard* sensitivityCard() const { return _sensitivity; }
    ParamSettingCard* footWallCard() const { return _footWall; }
    QString bannerText() const;
    QString errorText() const;
    QPushButton* retryButton() const { return _retry; }

    // KelvarrSettingsPages
    QCoro::Task<std::optional<qint64>> pushFootWallPage(std::optional<qint64> distanceCm) override;
    QCoro::Task<std::optional<qint64>> pushSensitivityPage(std::optional<qint64> levelIndex) override;

private:
    QWidget* buildErrorView();
    QWidget* buildSettingsView();
    void refresh();
    void retranslate();
    void start(const QString& what, QCoro::Task<void> task);

    // Created in the constructor with the tab as its parent, but deleted by hand in the destructor
    // to fix the order.
    KelvarrSettingsPageState* _state = nullptr;
    // Records the view that refresh chose last.
    Showing _showing = Showing::loading;
    QStackedLayout* _stack = nullptr;
    ParamReadingView* _reading = nullptr;
    QWidget* _errorView = nullptr;
    QLabel* _errorHeading = nullptr;
    LineLimitedLabel* _errorText = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _settingsView = nullptr;
    QLabel* _banner = nullptr;
    QLabel* _desc = nullptr;
    ParamSettingCard* _sensitivity = nullptr;
    ParamSettingCard* _footWall = nullptr;
    Subscription _trSub;
};
