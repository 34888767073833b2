#pragma once

#include "core/StateNotifier.h"
#include "diagnostics/LogReportPageState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class LogReportSection;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class Spinner;

// The device screen's issue report tab: the form over LogReportPageState,
// its wheel sheets, notices and dialogs. The form lives as long as the tab;
// a language change retranslates it in place.
class LogReportPage : public QWidget, public LogReportPrompts {
    Q_OBJECT
public:
    explicit LogReportPage(QString serial, QWidget* parent = nullptr);
    ~LogReportPage() override;

    const QString& serial() const { return _serial; }
    LogReportPageState& state() { return *_state; }

    // The four sections: device, fault time, description, more options.
    QList<LogReportSection*> sections() const { return _sections; }
    QPushButton* dateBox() const { return _dateBox; }
    QPushButton* timeBox() const { return _timeBox; }
    QPlainTextEdit* descriptionField() const { return _description; }
    QCheckBox* requestSwitch() const { return _requestSwitch; }
    QSlider* hoursSlider() const { return _slider; }
    QLabel* hoursHint() const { return _hoursHint; }
    // System, Navigation, Navigation Advanced.
    QList<QCheckBox*> typeBoxes() const { return _typeBoxes; }
    QWidget* pathsArea() const { return _pathsArea; }
    QPushButton* submitButton() const { return _submit; }
    // The path rows' boxes, in the order shown.
    QList<QCheckBox*> pathBoxes() const;

    // LogReportPrompts
    QCoro::Task<std::optional<QDateTime>> pickDate(QDateTime faultDateTime) override;
    QCoro::Task<std::optional<QDateTime>> pickTime(QDateTime faultDateTime) override;
    void showError(QString text) override;
    void showReportSuccess(QString rawTaskId, bool deviceAccepted) override;
    void showNotBound() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the description's last edit put where, as the document told it.
    struct Edit {
        int position = -1;
        int removed = 0;
        int added = 0;
    };
    QWidget* buildForm();
    QWidget* buildDeviceRow();
    QWidget* buildFaultTime();
    QWidget* buildDescription();
    // Five lines of the field's own font, again whenever that font changes.
    void fitDescription();
    bool addsPastTheLimit(const QKeyEvent& key) const;
    QWidget* buildOptions();
    QWidget* buildSubmitBar();
    void refresh();
    void retranslate();
    void refreshPaths();
    void onDescriptionEdited();

    QString _serial;
    LogReportPageState* _state = nullptr;
    Subscription _trSub;
    Subscription _deviceSub;
    QList<LogReportSection*> _sections;
    QLabel* _hint = nullptr;
    QLabel* _deviceName = nullptr;
    QLabel* _deviceSerial = nullptr;
    QPushButton* _dateBox = nullptr;
    QPushButton* _timeBox = nullptr;
    QPlainTextEdit* _description = nullptr;
    Edit _lastEdit;
    bool _capping = false;
    QWidget* _pressedPathRow = nullptr;
    QLabel* _counter = nullptr;
    QLabel* _requestLabel = nullptr;
    QCheckBox* _requestSwitch = nullptr;
    QWidget* _deviceLogOptions = nullptr;
    QLabel* _durationLabel = nullptr;
    QLabel* _hoursHint = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _typeLabel = nullptr;
    QList<QCheckBox*> _typeBoxes;
    QWidget* _pathsBlock = nullptr;
    QLabel* _pathsTitle = nullptr;
    QWidget* _pathsArea = nullptr;
    QVBoxLayout* _pathsLayout = nullptr;
    QList<qint64> _shownPathIds;
    QString _shownPathsTag;
    int _shownPathsMode = -1; // 0 loading, 1 empty, 2 rows
    QPushButton* _submit = nullptr;
    Spinner* _submitSpinner = nullptr;
    QLabel* _submitLabel = nullptr;
};
