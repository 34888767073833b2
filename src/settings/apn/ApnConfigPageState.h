#pragma once

#include "core/StateNotifier.h"
#include "settings/apn/ApnConfig.h"
#include "settings/apn/ApnOperationResult.h"
#include "settings/apn/ApnSheetState.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What a switch aims at: the preset (no entry) or a custom entry.
struct ApnSwitchTarget {
    ApnSource source = ApnSource::system;
    std::optional<qint64> entryId;
};

// What the APN tab asks the technician and shows, answered by its widgets
// (or a test's script).
class ApnPrompts {
public:
    virtual ~ApnPrompts() = default;
    virtual QCoro::Task<bool> confirmSwitch() = 0;
    // The entry tapped in the picker; none when it was closed otherwise.
    virtual QCoro::Task<std::optional<ApnEntry>> pickCustomEntry(QList<ApnEntry> entries,
                                                                 std::optional<qint64> selectedId) = 0;
    virtual QCoro::Task<void> showDeleteActive() = 0;
    virtual QCoro::Task<bool> confirmDelete() = 0;
    // Shows the add or edit sheet; returns once it is shown, the sheet follows the state.
    virtual void showApnSheet(std::shared_ptr<ApnSheetState> sheet) = 0;
    virtual void showError(QString text) = 0;
    virtual void showWarning(QString text) = 0;
};

// The state and steps of the APN tab: the configuration read last, one change
// at a time, each followed by a fresh read. Owned by the tab; when the tab
// goes, a step that was waiting stops without touching anything.
class ApnConfigPageState : public NotifierBase {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<ApnOperationResult>(const ApnConfig& config)>;

    explicit ApnConfigPageState(ApnPrompts& prompts, QObject* parent = nullptr);

    const std::optional<ApnConfig>& config() const { return _config; }
    bool isLoading() const { return _isLoading; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& errorText() const { return _errorText; }
    bool isLegacy() const { return _isLegacy; }

    QCoro::Task<void> load();
    QCoro::Task<bool> runOperation(Operation operation, QString failureText, std::optional<ApnSwitchTarget> target);

    void openApnSheet(std::optional<ApnEntry> entry);
    QCoro::Task<void> submitApn(std::shared_ptr<ApnSheetState> sheet);
    QCoro::Task<void> deleteEntry(ApnEntry entry);
    QCoro::Task<void> switchToEntry(ApnEntry entry);
    QCoro::Task<void> chooseCustomApn();
    QCoro::Task<void> switchToSystem();
    QCoro::Task<bool> confirmSwitch();
    QCoro::Task<bool> checkSimBeforeSwitch();
    QCoro::Task<std::optional<ApnEntry>> pickCustomEntry();

    static bool isValidApn(const QString& text);
    // The entry the modem uses (while effective is valid and custom), else the
    // selected custom one; none otherwise.
    static std::optional<qint64> entryInUse(const ApnConfig& config);
    bool isEntryInUse(const ApnEntry& entry) const;

private:
    QCoro::Task<void> switchTo(ApnSwitchTarget target);
    void setBusy(bool busy);

    ApnPrompts& _prompts;
    std::optional<ApnConfig> _config;
    bool _isLoading = true;
    bool _isBusy = false;
    std::optional<QString> _errorText;
    bool _isLegacy = false;
};
