#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"
#include "settings/motion/MotionModeParams.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

// What the motion tab asks the technician and shows, answered by its widgets
// (or a test's script).
class MotionParamsPrompts {
public:
    virtual ~MotionParamsPrompts() = default;
    // false when the vehicle is moving; the prompt has said so.
    virtual bool checkNotMoving() = 0;
    virtual QCoro::Task<bool> confirmSave() = 0;
    virtual QCoro::Task<bool> confirmReset(QString modeLabel, bool atDefault) = 0;
    virtual void showSuccess(QString text) = 0;
    virtual void showError(QString text) = 0;
};

// The state and steps of the motion parameters tab: read, save, factory reset
// and the change report. Owned by the tab; a save or reset outlives it, runs
// its commands to the end and reports, silently.
class MotionParamsPageState : public NotifierBase {
    Q_OBJECT
public:
    MotionParamsPageState(QString serial, MotionParamsPrompts& prompts, QObject* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    bool isSaving() const { return _isSaving; }
    const std::optional<QString>& errorText() const { return _errorText; }
    qint64 mode() const { return _mode; }
    bool isSport() const { return _mode == 1; }
    const MotionPositions& comfort() const { return _comfort; }
    const MotionPositions& sport() const { return _sport; }
    const MotionPositions& shownPositions() const { return isSport() ? _sport : _comfort; }
    bool warningAcknowledged() const { return _warningAcknowledged; }
    const std::optional<MotionModeParams>& lastSaved() const { return _lastSaved; }
    const QString& serial() const { return _serial; }

    void setMode(qint64 mode);
    // The shown mode's position of p.
    void setPosition(motionparams::Param p, double position);
    void acknowledgeWarning();

    QCoro::Task<void> load();
    QCoro::Task<void> confirmSave();
    QCoro::Task<void> save();
    QCoro::Task<void> confirmReset();
    QCoro::Task<void> resetToFactory();
    Json toParamsMap() const;
    // "Sport" or "Comfort" in the current language.
    QString modeLabel() const;

    // What a finished save hands to the change report: its own copies.
    struct SavedChange {
        qint64 mode = 0;
        MotionPositions comfort{};
        MotionPositions sport{};
        std::optional<MotionModeParams> lastSaved;
        QString serial;
    };
    // Starts the report without waiting; returns the new record.
    static MotionModeParams reportChange(const SavedChange& change);

private:
    static QCoro::Task<void> runSave(QPointer<MotionParamsPageState> self, SavedChange job);
    static QCoro::Task<void> runReset(QPointer<MotionParamsPageState> self, qint64 mode, MotionPositions comfort,
                                      MotionPositions sport, QString label);
    void setSaving(bool saving);

    QString _serial;
    MotionParamsPrompts& _prompts;
    bool _isLoading = true;
    bool _isSaving = false;
    std::optional<QString> _errorText;
    qint64 _mode = 0;
    MotionPositions _comfort{8.0, 8.0, 8.0, 8.0};
    MotionPositions _sport{8.0, 8.0, 8.0, 8.0};
    bool _warningAcknowledged = false;
    std::optional<MotionModeParams> _lastSaved;
};
