#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"
#include "vehicle/DeviceTcpState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

// What a parameter page's state asks of its widgets (or of a test's script).
class ParamPageView {
public:
    virtual ~ParamPageView() = default;
    // The unsaved-changes question: true save and leave, false discard, none
    // when it closed another way.
    virtual QCoro::Task<std::optional<bool>> showParamUnsavedDialog() = 0;
    // "paramSaveFailed" as the page's error notice.
    virtual void showSaveFailed() = 0;
    // Takes the page off screen with result (none: without one).
    virtual void closePage(std::optional<QVariant> result) = 0;
};

// What the parameter pages share: the saving flag, the leave check, closing on
// link loss and the round trip of a save. The page (its widget) owns the state;
// once the page is closed nothing more is shown, queued or returned. A save
// outlives a navigation: the page goes off screen and the save still ends with
// its log line, event and result.
class ParamPageState : public NotifierBase {
    Q_OBJECT
public:
    // pageTag names the page in its link-loss line ("[KelvarrFootWallPage]").
    ParamPageState(QString pageTag, ParamPageView& view, QObject* parent = nullptr);

    bool isSaving() const { return _isSaving; }
    bool isShown() const { return !_closed; }
    virtual bool isDirty() const = 0;
    virtual QCoro::Task<void> save() = 0;

    // Leaves a clean page at once; asks about a dirty one (save and leave,
    // discard, or stay). Nothing while a save runs: its reply decides.
    QCoro::Task<void> confirmLeave();
    // A navigation takes the page away: closed now without a result, or, while
    // a save runs, once the save has ended (with its result on success).
    void dismiss();
    bool isDismissed() const { return _dismissed; }
    // The link listener: up is connected or shellOnly; going from up to not up
    // closes the page without a question.
    void closeOnLinkLoss(DeviceTcpState previous, DeviceTcpState next);
    // Takes the page off screen (once) with result; none: without one.
    void close(std::optional<QVariant> result);

protected:
    enum class SendOutcome { gone, refused, failed, succeeded };
    // Sends one dealer command with the default time limit. A thrown error is
    // logged at ERROR with failureLine first; gone: the page closed meanwhile
    // (the state may be gone too), so the caller stops.
    QCoro::Task<SendOutcome> send(QString cmd, Json data, QString failureLine);
    void setSaving(bool saving);
    // After a refused or failed save: the flag down and the notice, or, for a
    // dismissed page, the close without a result.
    void saveFailed();
    ParamPageView& view() { return _view; }

private:
    QString _pageTag;
    ParamPageView& _view;
    bool _isSaving = false;
    bool _closed = false;
    bool _dismissed = false;
    Subscription _linkSub;
};
