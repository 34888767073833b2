#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/DeviceLogPath.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

// What the issue report asks the technician and shows, answered by the page's
// widgets (or a test's script). Only called while the state lives.
class LogReportPrompts {
public:
    virtual ~LogReportPrompts() = default;
    // The wheel sheets; none when cancelled or closed by a tap outside.
    virtual QCoro::Task<std::optional<QDateTime>> pickDate(QDateTime faultDateTime) = 0;
    virtual QCoro::Task<std::optional<QDateTime>> pickTime(QDateTime faultDateTime) = 0;
    virtual void showError(QString text) = 0;
    // deviceAccepted: the vehicle took the log upload command (code 0).
    virtual void showReportSuccess(QString rawTaskId, bool deviceAccepted) = 0;
    virtual void showNotBound() = 0;
};

// The issue report form and its steps: the options, the vehicle's log
// folders, the fault time pickers and the submission. Owned by the tab; a
// submission outlives it: the vehicle command and the upload of the tool's
// logs still happen, only the dialogs, notices and redraws are skipped.
class LogReportPageState : public NotifierBase {
    Q_OBJECT
public:
    static constexpr int maxDescriptionUnits = 400;
    static constexpr int minHours = 1;
    static constexpr int maxHours = 24;

    LogReportPageState(QString serial, LogReportPrompts& prompts, QObject* parent = nullptr);

    const QString& serial() const { return _serial; }
    const QString& issueDescription() const { return _issueDescription; }
    const QDateTime& faultDateTime() const { return _faultDateTime; }
    bool requestDeviceLogs() const { return _requestDeviceLogs; }
    int beforeHours() const { return _beforeHours; }
    int logTypeFlags() const { return _logTypeFlags; }
    const QList<DeviceLogPath>& availablePaths() const { return _availablePaths; }
    const QList<DeviceLogPath>& selectedPaths() const { return _selectedPaths; }
    bool isSelected(const DeviceLogPath& path) const;
    bool isLoadingPaths() const { return _isLoadingPaths; }
    bool isSubmitting() const { return _isSubmitting; }
    bool deviceSectionExpanded() const { return _deviceSectionExpanded; }
    bool faultTimeSectionExpanded() const { return _faultTimeSectionExpanded; }
    bool descriptionSectionExpanded() const { return _descriptionSectionExpanded; }
    bool moreOptionsSectionExpanded() const { return _moreOptionsSectionExpanded; }
    // Enabled: not submitting and a description that is not blank.
    bool canSubmit() const;
    // The serial of the connected vehicle, else the tab's.
    QString shownSerial() const;

    // Cut to 400 UTF-16 units at the last whole character.
    static QString capDescription(const QString& text);
    // Nav logs are offered while the vehicle's last status has a valid protocol version.
    static bool navLogsOffered();

    // The form is made when the link connects, maybe hours before it is
    // opened: until the technician changes something, each showing takes the
    // time and the starting log types anew, from now and the current status,
    // and the link's first status (which may come after the connect) sets the
    // types too.
    void takeOpeningDefaults();
    // Something of the form was changed by hand since it was made.
    bool isTouched() const { return _touched; }

    // Returns the text as kept (capped).
    QString setIssueDescription(const QString& text);
    void setRequestDeviceLogs(bool on);
    void setBeforeHours(int hours);
    void setFaultDateTime(const QDateTime& when); // seconds dropped
    void toggleDeviceSection();
    void toggleFaultTimeSection();
    void toggleDescriptionSection();
    void toggleMoreOptionsSection();

    void toggleLogType(int bit);
    QCoro::Task<void> loadDeviceLogPaths();
    void togglePathSelection(const DeviceLogPath& path);
    QCoro::Task<void> pickFaultDate();
    QCoro::Task<void> pickFaultTime();
    QCoro::Task<void> submitLogReport();

    // What a submission reads from the form when it starts.
    struct Submission {
        QString description;
        QDateTime faultDateTime;
        int beforeHours = 2;
        int logTypeFlags = 1;
        bool requestDeviceLogs = true;
        QStringList paths;
    };

private:
    static QCoro::Task<void> runLoad(QPointer<LogReportPageState> self);
    static QCoro::Task<void> runSubmit(QPointer<LogReportPageState> self, Submission job);
    // The vehicle command; true when the vehicle accepted it.
    static QCoro::Task<bool> sendReportTask(Submission job, QString taskId);
    void flip(bool& flag);
    static int startingLogTypes();
    void onStatus();

    QString _serial;
    LogReportPrompts& _prompts;
    QString _issueDescription;
    QDateTime _faultDateTime;
    bool _requestDeviceLogs = true;
    int _beforeHours = 2;
    int _logTypeFlags = 1;
    QList<DeviceLogPath> _availablePaths;
    QList<DeviceLogPath> _selectedPaths;
    bool _isLoadingPaths = false;
    bool _deviceSectionExpanded = true;
    bool _faultTimeSectionExpanded = true;
    bool _descriptionSectionExpanded = true;
    bool _moreOptionsSectionExpanded = false;
    bool _isSubmitting = false;
    bool _touched = false;
    // The present link has pushed a status since the form was made or since
    // it started.
    bool _linkStatusSeen = false;
};
