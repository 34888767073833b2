/*
 * Shows the reverse limit's tab: a reading view until the scale is loaded, then a card with its
 * hints. The state loads on the first show and its changed() signal leads to refresh(). A click on
 * the card asks the state to open the page, and the state calls back into this tab, which pushes
 * it; the saved scale returns the same way.
 */
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

#include "core/ui/AppWidgets.h"
#include "core/ui/FirstShow.h"
#include "TranslationKeys.h"
#include "app/ui/PageStack.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "settings/common/NumberText.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }

// Hands the label back through text, so that the caller can fill it anew at each language change,
// while the returned box is shown or hidden as a whole.
QWidget* tintedBox(const QString& name, const QString& background, const QString& border, IconName icon,
                   const QColor& tone, QLabel*& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The name doubles as the selector, which keeps the border off the icon and label inside.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }").arg(name, background, border));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* i = new QLabel(box);
    i->setPixmap(iconPixmap(icon, tone, 20));
    row->addWidget(i, 0, Qt::AlignTop);
    text = appwidgets::plainLabel(box);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tone.name()));
    row->addWidget(text, 1);
    return box;
}

QCoro::Task<std::optional<double>> pushed(QPointer<PageStack> stack, StackPage* page) {
    // The page was made without a parent, so with no stack to take it, it has to be deleted here.
    if (!stack) {
        delete page;
        co_return std::nullopt;
    }
    const std::optional<QVariant> result = co_await stack->push(page);
    // The page closes with a double after a save; no result or another type counts as left without
    // saving.
    if (!result || result->typeId() != QMetaType::Double) co_return std::nullopt;
    co_return result->toDouble();
}
} // namespace

ReverseSpeedLimitTab::ReverseSpeedLimitTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReverseSpeedLimitTab"));
    _state = new ReverseSpeedLimitTabState(*this, this);
    _stack = new QStackedLayout(this);
    _reading = new ParamReadingView(this);
    _stack->addWidget(_reading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("reverseList"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);
    _legacyHint = tintedBox(QStringLiteral("legacyHint"), QStringLiteral("#FFF3E0"), QStringLiteral("#FFCC02"), IconName::Info,
                            QColor(0xE6, 0x7E, 0x22), _legacyText, list);
    col->addWidget(_legacyHint);
    _banner = tintedBox(QStringLiteral("customBanner"), QStringLiteral("#EAF6FF"), QStringLiteral("#74B9FF"), IconName::CheckCircle,
                        QColor(0x09, 0x84, 0xE3), _bannerText, list);
    col->addWidget(_banner);
    _desc = appwidgets::plainLabel(list);
    _desc->setObjectName(QStringLiteral("tabDescription"));
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    _card = new ParamSettingCard(QStringLiteral("reverseCard"), IconName::Speed, list);
    col->addWidget(_card);
    col->addStretch(1);
    scroll->setWidget(list);
    _content = scroll;
    _stack->addWidget(_content);

    connect(_card, &ParamSettingCard::adjustClicked, this,
            [this] { startGuarded(QStringLiteral("ReverseSpeedLimitTabState::openPage"), _state->openPage()); });
    connect(_state, &NotifierBase::changed, this, &ReverseSpeedLimitTab::refresh);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // Runs before the load starts, when isLoading() is still true, so the tab begins on the
    // reading view.
    retranslate();
    // Waits for the first show, so a tab that is not opened sends no command.
    startOnFirstShow(
        this, [this] { startGuarded(QStringLiteral("ReverseSpeedLimitTabState::loadScale"), _state->loadScale()); });
}

// Deletes the state while the tab is still whole instead of leaving it to the child cleanup of the
// base class. The QPointers in its suspended coroutines turn null, which stops them on resuming,
// and the null _state makes a late refresh() return at once.
ReverseSpeedLimitTab::~ReverseSpeedLimitTab() {
    delete _state;
    _state = nullptr;
}

bool ReverseSpeedLimitTab::showsReading() const { return _stack->currentWidget() == _reading; }

void ReverseSpeedLimitTab::retranslate() {
    const Translator& t = texts();
    _reading->retranslate();
    _legacyText->setText(tk::reverseSpeedLimitLegacyHint(t));
    _bannerText->setText(tk::reverseSpeedLimitBannerCustomized(t));
    _desc->setText(tk::reverseSpeedLimitDesc(t));
    // The badge and card texts depend on both language and state, so they are left to refresh().
    refresh();
}

void ReverseSpeedLimitTab::refresh() {
    if (!_state) return;
    const ReverseSpeedLimitTabState& s = *_state;
    const Translator& t = texts();
    // The content is left alone while loading; the changed() at the end of loadScale() brings the
    // redraw that fills it.
    if (s.isLoading()) {
        _stack->setCurrentWidget(_reading);
        return;
    }
    // A legacy vehicle is stored with scale 1.0, which is the default, so the hint and the banner
    // do not show together.
    _legacyHint->setVisible(s.isLegacy());
    _banner->setVisible(!s.isDefault());
    // A scale of 0.65 gives 1.3, used in the badge and in place of {speed} in the subtitle.
    const QString limit = numbertext::fixed(s.limitKmh(), 1);
    if (s.isDefault()) {
        _card->badge()->setBadge(SettingsBadge::Tone::grey, tk::reverseSpeedLimitDefault(t));
        _card->setTexts(tk::reverseSpeedLimitTitle(t), tk::reverseSpeedLimitSubtitleDefault(t), tk::reverseSpeedLimitAdjust(t));
    } else {
        _card->badge()->setBadge(SettingsBadge::Tone::amber, limit + QStringLiteral(" km/h"));
        _card->setTexts(tk::reverseSpeedLimitTitle(t),
                        tk::reverseSpeedLimitSubtitleActive(t).replace(QStringLiteral("{speed}"), limit),
                        tk::reverseSpeedLimitAdjust(t));
    }
    // Matches openPage(), which returns at once for a legacy vehicle.
    _card->setAdjustActive(!s.isLegacy());
    // Switched last, when the content already carries its new texts.
    _stack->setCurrentWidget(_content);
}

// The waiting is left to pushed(), which holds only the stack pointer and the page, so the tab
// itself is not touched after the wait.
QCoro::Task<std::optional<double>> ReverseSpeedLimitTab::pushReverseSpeedLimitPage(std::optional<double> scale) {
    return pushed(PageStack::of(this), new ReverseSpeedLimitPage(scale));
}
