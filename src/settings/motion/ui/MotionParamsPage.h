#pragma once

#include "core/StateNotifier.h"
#include "settings/motion/MotionParamsPageState.h"

#include <QPointer>
#include <QWidget>
#include <array>

#include "core/ui/AppDialog.h"
class MotionParamCard;
class QLabel;
class QPushButton;
class QStackedLayout;
class SettingsErrorView;
class Spinner;

// The device screen's motion parameters tab: made with the vehicle's adb
// serial, it reads the vehicle at once; the warning card, then the parameter
// view or the error view with Retry.
class MotionParamsPage : public QWidget, public MotionParamsPrompts {
    Q_OBJECT
public:
    enum class Showing { loading, warning, error, params };

    explicit MotionParamsPage(QString serial, QWidget* parent = nullptr);
    ~MotionParamsPage() override;
    const QString& serial() const { return _serial; }
    MotionParamsPageState& state() { return *_state; }
    Showing showing() const { return _showing; }
    MotionParamCard* card(motionparams::Param p) const { return _cards[std::size_t(p)]; }
    QPushButton* modeButton(int mode) const { return mode == 1 ? _sportButton : _comfortButton; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* resetButton() const { return _reset; }
    QPushButton* warningConfirmButton() const { return _warningConfirm; }
    SettingsErrorView* errorView() const { return _errorView; }
    // The dialog the tab has open, if any.
    AppDialog* openDialog() const { return _dialog; }

    // MotionParamsPrompts
    bool checkNotMoving() override;
    QCoro::Task<bool> confirmSave() override;
    QCoro::Task<bool> confirmReset(QString modeLabel, bool atDefault) override;
    void showSuccess(QString text) override;
    void showError(QString text) override;

private:
    QWidget* buildWarningCard();
    QWidget* buildParamsView();
    void refresh();
    void retranslate();
    void showInfo(motionparams::Param p);
    // A confirmation with Cancel and okText; a click outside cancels it.
    QCoro::Task<bool> askToConfirm(QString name, QString title, QWidget* content, QString okText);
    void start(const char* what, QCoro::Task<void> task);

    QString _serial;
    MotionParamsPageState* _state = nullptr;
    Showing _showing = Showing::loading;
    QStackedLayout* _stack = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _warning = nullptr;
    SettingsErrorView* _errorView = nullptr;
    QWidget* _params = nullptr;
    std::array<MotionParamCard*, motionparams::paramCount> _cards{};
    QPushButton* _comfortButton = nullptr;
    QPushButton* _sportButton = nullptr;
    QPushButton* _reset = nullptr;
    QPushButton* _save = nullptr;
    QLabel* _saveIcon = nullptr;
    Spinner* _saveSpinner = nullptr;
    QLabel* _saveText = nullptr;
    QPointer<AppDialog> _dialog;
    // Texts of the current language, set by retranslate().
    struct Texts {
        QLabel* warningTitle = nullptr;
        QLabel* warningSubtitle = nullptr;
        std::array<QLabel*, 4> warningLines{};
        QLabel* bannerTitle = nullptr;
        QLabel* bannerDesc = nullptr;
        QLabel* modeLabel = nullptr;
        QLabel* linearSection = nullptr;
        QLabel* linearDesc = nullptr;
        QLabel* turnSection = nullptr;
        QLabel* turnDesc = nullptr;
    } _texts;
    QPushButton* _warningConfirm = nullptr;
    Subscription _trSub;
};
