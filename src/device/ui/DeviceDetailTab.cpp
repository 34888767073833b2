/*
 * Switches a stack between a spinner, an error text and a scrolled column of cards, following the
 * detail state of one serial. Changes of that state and of the translator both lead to refresh,
 * which reads the two current states afresh and ignores the handlers' arguments. The constructor
 * makes all pages and cards; refresh only passes data to them and picks the page.
 */
#include "device/ui/DeviceDetailTab.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceActionsCard.h"
#include "device/ui/DeviceBasicInfoCard.h"
#include "device/ui/DeviceBatteryCard.h"
#include "device/ui/DeviceStatusCard.h"
#include "device/ui/DeviceStyle.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <initializer_list>

DeviceDetailTab::DeviceDetailTab(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("deviceDetailTab"));
    // The order of adding matters: loading is page 0, error page 1 and the scroll area page 2,
    // which refresh selects by its number.
    _stack = new QStackedLayout(this);

    _loading = new QWidget(this);
    auto* lc = new QVBoxLayout(_loading);
    lc->addStretch(1);
    lc->addWidget(new Spinner(QColor::fromRgba(appcolors::amber), 40, _loading), 0, Qt::AlignHCenter);
    lc->addStretch(1);
    _stack->addWidget(_loading);

    _error = new QWidget(this);
    auto* ec = new QVBoxLayout(_error);
    ec->setSpacing(12);
    ec->addStretch(1);
    ec->addWidget(appwidgets::iconLabel(IconName::ErrorOutline, QColor::fromRgba(devicestyle::red), 64, _error), 0,
                  Qt::AlignHCenter);
    _errorText = appwidgets::outsideLabel(QString(), QStringLiteral("color: %1;").arg(QColor::fromRgba(devicestyle::red).name()), _error);
    _errorText->setObjectName(QStringLiteral("errorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    ec->addWidget(_errorText);
    ec->addStretch(1);
    _stack->addWidget(_error);

    auto* scroll = new QScrollArea(this);
    // Makes the list follow the viewport's width, so the cards widen and narrow with the tab.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget(scroll);
    _list->setObjectName(QStringLiteral("detailList"));
    _listColumn = new QVBoxLayout(_list);
    _listColumn->setContentsMargins(20, 20, 20, 20);
    _listColumn->setSpacing(16);
    // Made once: a push updates them in place, so a selection, a press or a
    // dialog of theirs outlives it.
    _basic = new DeviceBasicInfoCard(_list);
    _status = new DeviceStatusCard(_list);
    _battery = new DeviceBatteryCard(_list);
    _actions = new DeviceActionsCard(_serial, _list);
    // The list's type is spelled out because the four pointers have different classes, from which
    // no common element type can be deduced.
    for (QWidget* card : std::initializer_list<QWidget*>{_basic, _status, _battery, _actions}) _listColumn->addWidget(card);
    _listColumn->addStretch(1);
    scroll->setWidget(_list);
    _stack->addWidget(scroll);

    DeviceDetailNotifier& detail = deviceDetailProvider(_serial);
    _detailSub = detail.listen([this](const DeviceDetailState&, const DeviceDetailState&) { refresh(); });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { refresh(); });
    // Draws the state that already exists, without waiting for a change. It has to come after the
    // widgets are made, since it uses them untested.
    refresh();
}

// Sets _showing together with the stack's page, so showing() matches what is on view. Loading and
// error return early and leave the cards with their former content, out of sight.
void DeviceDetailTab::refresh() {
    const DeviceDetailState& s = deviceDetailProvider(_serial).state();
    const Translator& t = translatorProvider().state();
    switch (s.kind) {
    case DeviceDetailState::Kind::loading:
        _showing = Showing::loading;
        _stack->setCurrentWidget(_loading);
        return;
    case DeviceDetailState::Kind::error:
        _showing = Showing::error;
        _errorText->setOutsideText(tk::loadFailed(t) + QStringLiteral(": ") + s.error);
        _stack->setCurrentWidget(_error);
        return;
    case DeviceDetailState::Kind::info:
        break;
    }
    _showing = Showing::info;
    // Dereferenced without a test: a state of kind info has to carry its info.
    const DeviceDetailInfo& info = *s.info;
    _basic->setInfo(info, t);
    const std::optional<VehicleStatus>& status = info.status();
    if (status) {
        _status->setStatus(*status, t);
        _battery->setStatus(*status, t);
    }
    // Without a status the two cards are hidden, as they still hold the values of an earlier one.
    // The layout closes the gap they leave.
    _status->setVisible(status.has_value());
    _battery->setVisible(status.has_value());
    // The actions card keeps its own sn, so each refresh that has info hands over the current one.
    _actions->setSn(info.sn());
    _actions->retranslate();
    // The scroll area is not kept as a member, hence the index instead of setCurrentWidget.
    _stack->setCurrentIndex(2);
}
