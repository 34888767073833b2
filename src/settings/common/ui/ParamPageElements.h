#pragma once

#include "app/ui/PageStack.h"
#include "core/StateNotifier.h"
#include "core/ui/Icons.h"
#include "settings/common/ParamPageState.h"

#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class Spinner;

// The footer button of a parameter page: icon and label side by side; filled,
// outlined or plain; busy shows a spinner (filled) and ignores presses.
class ParamActionButton : public QPushButton {
    Q_OBJECT
public:
    ParamActionButton(IconName icon, bool outlined, bool filled, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    // Inactive: grey, ignores presses.
    void setActive(bool active);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    bool isActive() const { return _active; }

private:
    void refresh();
    IconName _icon;
    bool _outlined;
    bool _filled;
    bool _active = true;
    bool _busy = false;
    QLabel* _iconLabel = nullptr;
    QLabel* _text = nullptr;
    Spinner* _spinner = nullptr;
};

// The orange caution strip under the foot extension page's app bar.
class ParamCautionBanner : public QWidget {
    Q_OBJECT
public:
    explicit ParamCautionBanner(QWidget* parent = nullptr);
    void retranslate();

private:
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
};

// The unsaved-changes question over the page's window: true save and leave,
// false discard, none when it closed another way. A click outside does nothing.
QCoro::Task<std::optional<bool>> showParamUnsavedDialog(QWidget* page);
// The warning shown at each opening of the foot extension page; cancel closes
// the page (through state) when it is still shown.
void showParamWarningDialog(QWidget* page, ParamPageState* state);

// A parameter page: the app bar (back arrow and title) over the page's own
// column; the back arrow and the stack's back keys run the leave check. The
// arrow is off while a save runs, as the footer is.
class ParamPage : public StackPage, public ParamPageView {
    Q_OBJECT
public:
    explicit ParamPage(QWidget* parent = nullptr);
    ~ParamPage() override;

    ParamPageState* paramState() const { return _state; }
    QPushButton* backButton() const { return _back; }
    void requestLeave() override;
    void dismiss() override;

    // ParamPageView
    QCoro::Task<std::optional<bool>> showParamUnsavedDialog() override;
    void showSaveFailed() override;
    void closePage(std::optional<QVariant> result) override;

protected:
    // The state is deleted before the widgets.
    void setParamState(ParamPageState* state);
    void setTitle(const QString& title);
    QVBoxLayout* column() const { return _column; }
    // The usual footer: a white bar with a top border holding the given buttons in equal widths.
    QWidget* footer(const QList<QWidget*>& buttons);
    virtual void retranslate() = 0;
    void start(const QString& what, QCoro::Task<void> task);

private:
    ParamPageState* _state = nullptr;
    QPushButton* _back = nullptr;
    QLabel* _title = nullptr;
    QVBoxLayout* _column = nullptr;
    Subscription _trSub;
};

namespace paramui {
// A white rounded card with a light shadow-like border.
QWidget* card(const QString& name, QWidget* parent);
// A scroll area that fills the rest of the column, holding a column of its own.
QVBoxLayout* scrollColumn(QVBoxLayout* into, QWidget* parent);
QLabel* label(const QString& style, QWidget* parent);
} // namespace paramui
