#pragma once

#include "cloud/AppUpdateDialogState.h"
#include "core/StateNotifier.h"
#include "core/ui/AppDialog.h"


class QLabel;
class QProgressBar;
class QVBoxLayout;

// Shows the offer of one newer version and its state's stages, and forwards
// the buttons to that state.
class AppUpdateDialog : public AppDialog {
    Q_OBJECT
public:
    explicit AppUpdateDialog(AppUpdateInfo info, QWidget* parent = nullptr);
    ~AppUpdateDialog() override;

    AppUpdateDialogState& state() const { return *_state; }
    QString titleText() const;

public slots:
    void reject() override; // only in the stages that allow closing

private:
    void rebuild();
    void updateProgressWidgets();

    AppUpdateDialogState* _state;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _rowLeft = nullptr;
    QLabel* _rowRight = nullptr;
    Subscription _translatorSub;
};
