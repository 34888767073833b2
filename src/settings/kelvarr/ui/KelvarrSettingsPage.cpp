/*
 * Shows the tab that reads the vehicle's settings and opens the two pages that adjust them. The
 * first show and the Retry button start the same load task, and each change of the state leads to
 * refresh, which picks one of three stacked views. An Adjust button starts a task on the state;
 * the push methods here put a new page on the page stack and hand its integer result back to the
 * caller. The state is destroyed before the widgets, so code that may run late has to allow for
 * its absence.
 */
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"

#include "TranslationKeys.h"
#include "app/ui/PageStack.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FirstShow.h"
#include "settings/common/ui/ParamTabViews.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"
#include "settings/kelvarr/ui/KelvarrSensitivityPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }

// Takes the text by value and edits that copy: "{value} cm" with 12 becomes "12 cm". A text
// without the marker comes back unchanged.
QString withValue(QString text, qint64 value) { return text.replace(QStringLiteral("{value}"), QString::number(value)); }

// An integer result of a page, none for anything else.
std::optional<qint64> integerOf(const std::optional<QVariant>& result) {
    // The type has to match exactly: a qint64 result is accepted, while one stored as a plain int
    // counts as none. A page must therefore finish with a qint64 for its value to arrive.
    if (!result || result->typeId() != QMetaType::LongLong) return std::nullopt;
    return result->toLongLong();
}

// A free coroutine whose frame holds the stack and the page but not the tab, so resuming it does
// not touch a tab that has since been deleted.
QCoro::Task<std::optional<qint64>> pushed(QPointer<PageStack> stack, StackPage* page) {
    if (!stack) {
        // With no stack to take it, the page has no parent and no other owner, so it is deleted
        // here and the caller gets the same empty result as from a page closed without a value.
        delete page;
        co_return std::nullopt;
    }
    co_return integerOf(co_await stack->push(page));
}
} // namespace

// The three views are built before the state is connected and before the first retranslate, since
// both lead to code that uses their labels and cards directly.
KelvarrSettingsPage::KelvarrSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KelvarrSettingsPage"));
    _state = new KelvarrSettingsPageState(*this, this);
    _stack = new QStackedLayout(this);
    _reading = new ParamReadingView(this);
    _stack->addWidget(_reading);
    _errorView = buildErrorView();
    _stack->addWidget(_errorView);
    _settingsView = buildSettingsView();
    _stack->addWidget(_settingsView);
    connect(_state, &NotifierBase::changed, this, &KelvarrSettingsPage::refresh);
    // The subscription is kept in a member, so the listener, which captures this, lasts no longer
    // than the tab.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    retranslate();
    // Reading waits until the tab is first shown, so creating the tab alone does not start it.
    startOnFirstShow(this, [this] { start(QStringLiteral("KelvarrSettingsPageState::load"), _state->load()); });
}

KelvarrSettingsPage::~KelvarrSettingsPage() {
    // The state goes first, so that a read or a page still running sees the tab gone.
    delete _state;
    // Cleared so that a refresh during the rest of the destruction returns at its null check
    // instead of reading a deleted object.
    _state = nullptr;
}

// The task is moved on because a QCoro task cannot be copied; the name says which operation it
// was.
void KelvarrSettingsPage::start(const QString& what, QCoro::Task<void> task) { startGuarded(what, std::move(task)); }

// Also sets _errorHeading, _errorText and _retry, which retranslate and refresh rely on. The error
// message itself is filled in by refresh.
QWidget* KelvarrSettingsPage::buildErrorView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("kelvarrReadFailed"));
    auto* col = new QVBoxLayout(view);
    col->setSpacing(12);
    col->addStretch(1);
    auto* icon = new QLabel(view);
    icon->setPixmap(iconPixmap(IconName::WifiOff, QColor(0xB2, 0xBE, 0xC3), 56));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    _errorHeading = appwidgets::plainLabel(view);
    _errorHeading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(_errorHeading, 0, Qt::AlignHCenter);
    _errorText = new LineLimitedLabel(6, view);
    _errorText->setObjectName(QStringLiteral("errorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setMaximumWidth(560);
    _errorText->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_errorText, 0, Qt::AlignHCenter);
    _retry = new QPushButton(appIcon(IconName::Refresh, Qt::white, 18), QString(), view);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setProperty("look", "text");
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setMinimumHeight(40);
    _retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; padding: 0 20px; font-weight: 600; }")
                              .arg(QColor::fromRgba(appcolors::primary).name()));
    col->addWidget(_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // Retry runs the same load as the first show, so refresh handles its progress and its outcome
    // in the same way.
    connect(_retry, &QPushButton::clicked, this, [this] { start(QStringLiteral("KelvarrSettingsPageState::load"), _state->load()); });
    return view;
}

// Creates the banner and the two cards without texts. The description comes from retranslate, the
// rest from refresh, because it depends on the values read.
QWidget* KelvarrSettingsPage::buildSettingsView() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("kelvarrList"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);
    auto* banner = new QWidget(list);
    banner->setObjectName(QStringLiteral("kelvarrBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("#kelvarrBanner { background: #EEF1F4; border-radius: 10px; }"));
    auto* br = new QHBoxLayout(banner);
    br->setContentsMargins(14, 10, 14, 10);
    br->setSpacing(10);
    auto* icon = new QLabel(banner);
    icon->setPixmap(iconPixmap(IconName::Settings, QColor::fromRgba(appcolors::primary), 20));
    br->addWidget(icon);
    _banner = appwidgets::plainLabel(banner);
    _banner->setObjectName(QStringLiteral("bannerText"));
    _banner->setWordWrap(true);
    _banner->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(QColor::fromRgba(appcolors::primary).name()));
    br->addWidget(_banner, 1);
    col->addWidget(banner);
    _desc = appwidgets::plainLabel(list);
    _desc->setObjectName(QStringLiteral("tabDescription"));
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    _sensitivity = new ParamSettingCard(QStringLiteral("sensitivityCard"), IconName::Sensor, list);
    _footWall = new ParamSettingCard(QStringLiteral("footWallCard"), IconName::Ruler, list);
    col->addWidget(_sensitivity);
    col->addWidget(_footWall);
    col->addStretch(1);
    // The scroll area takes ownership of the list here, and with widgetResizable on it keeps the
    // list as wide as the viewport.
    scroll->setWidget(list);
    connect(_sensitivity, &ParamSettingCard::adjustClicked, this,
            [this] { start(QStringLiteral("KelvarrSettingsPageState::openSensitivityPage"), _state->openSensitivityPage()); });
    connect(_footWall, &ParamSettingCard::adjustClicked, this,
            [this] { start(QStringLiteral("KelvarrSettingsPageState::openFootWallPage"), _state->openFootWallPage()); });
    return scroll;
}

QString KelvarrSettingsPage::bannerText() const { return _banner->text(); }
// Returns the full text given to the label, not the form it displays.
QString KelvarrSettingsPage::errorText() const { return _errorText->fullText(); }

void KelvarrSettingsPage::retranslate() {
    const Translator& t = texts();
    _reading->retranslate();
    _errorHeading->setText(tk::paramReadFailed(t));
    // The leading space adds a gap between the icon and the word.
    appwidgets::setButtonText(_retry, QStringLiteral(" ") + tk::retry(t));
    _desc->setText(tk::kelvarrSettingsDesc(t));
    refresh();
}

// Picks the view from the state in a fixed order: loading first, then an error, then the settings.
// A read in progress therefore hides an error text that is still set. The first two cases return
// early and leave the cards as they were.
void KelvarrSettingsPage::refresh() {
    if (!_state) return;
    const KelvarrSettingsPageState& s = *_state;
    const Translator& t = texts();
    if (s.isLoading()) {
        _showing = Showing::loading;
        _stack->setCurrentWidget(_reading);
        return;
    }
    if (s.errorText()) {
        _showing = Showing::error;
        _errorText->setFullText(*s.errorText());
        _stack->setCurrentWidget(_errorView);
        return;
    }
    _showing = Showing::settings;
    _banner->setText(s.isCustomised() ? tk::kelvarrBannerCustomized(t) : tk::kelvarrBannerDefault(t));

    _sensitivity->setTexts(tk::kelvarrSensitivityTitle(t), tk::kelvarrSensitivitySubtitle(t), tk::kelvarrFootWallAdjust(t));
    if (s.sensitivityIsDefault()) {
        _sensitivity->badge()->setBadge(SettingsBadge::Tone::grey, tk::kelvarrSensitivityDefault(t));
    } else {
        // Relies on the state holding an index whenever the sensitivity is not the default, as the
        // optional is read without a check. Index 0 is aggressive, 2 is conservative, and anything
        // else is named standard.
        const qint64 i = *s.levelIndex();
        const QString name = i == 0 ? tk::kelvarrSensitivityAggressive(t)
                             : i == 2 ? tk::kelvarrSensitivityConservative(t)
                                      : tk::kelvarrSensitivityStandard(t);
        _sensitivity->badge()->setBadge(SettingsBadge::Tone::amber, name);
    }

    QString footDesc;
    // Pending is tested before active, so it wins if both hold: with 5 active and 8 pending the
    // card shows 8 and an amber badge. Each branch reads its own optional, which must be set
    // whenever its test is true.
    if (s.footIsPending()) {
        footDesc = withValue(tk::kelvarrFootWallSubtitlePending(t), *s.pendingDistanceCm());
        _footWall->badge()->setBadge(SettingsBadge::Tone::amber, tk::kelvarrModified(t));
    } else if (s.footIsActive()) {
        footDesc = withValue(tk::kelvarrFootWallSubtitleActive(t), *s.distanceCm());
        _footWall->badge()->setBadge(SettingsBadge::Tone::green, tk::kelvarrActive(t));
    } else {
        footDesc = tk::kelvarrFootWallSubtitle(t);
        _footWall->badge()->setBadge(SettingsBadge::Tone::grey, tk::kelvarrSensitivityDefault(t));
    }
    // Comes after the branches because the description passed here is chosen by them.
    _footWall->setTexts(tk::kelvarrFootWallTitle(t), footDesc, tk::kelvarrFootWallAdjust(t));
    _stack->setCurrentWidget(_settingsView);
}

// Not a coroutine itself: the stack is looked up and the page created at once, while the tab is
// still there, and only the waiting is left to pushed.
QCoro::Task<std::optional<qint64>> KelvarrSettingsPage::pushFootWallPage(std::optional<qint64> distanceCm) {
    // Only the stack is awaited: the tab may go while the page is open.
    return pushed(PageStack::of(this), new KelvarrFootWallPage(distanceCm));
}

// Same path as for the distance; the value going in and the one coming back are level indexes from
// 0 to 2, not wire codes.
QCoro::Task<std::optional<qint64>> KelvarrSettingsPage::pushSensitivityPage(std::optional<qint64> levelIndex) {
    return pushed(PageStack::of(this), new KelvarrSensitivityPage(levelIndex));
}
