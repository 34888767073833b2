/*
 * Shows a header with the vehicle's label and link status above a row of tabs. A change of the
 * detail state redraws the header only, a change of language the header and tab titles, and a
 * change of the link the header and, where needed, the pages. Pages are replaced as a whole when
 * the serial changes or the link enters or leaves the shell-only state. Both kinds of page set use
 * the same tab order, which the label table and makePage share.
 */
#include "device/ui/DeviceScreen.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Notices.h"
#include "core/ui/WheelGuard.h"
#include "device/DeviceDetailNotifier.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/DeviceStyle.h"
#include "device/ui/NeedUpgradeCard.h"
#include "diagnostics/ui/FaultDetectionPage.h"
#include "diagnostics/ui/LogReportPage.h"
#include "settings/apn/ui/ApnConfigPage.h"
#include "settings/kelvarr/ui/KelvarrSettingsPage.h"
#include "settings/motion/ui/MotionParamsPage.h"
#include "settings/wifi/ui/NetworkConfigPage.h"
#include "settings/reverse/ui/ReverseSpeedLimitTab.h"
#include "vehicle/ConnectionNotifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>

namespace {
// The tabs' labels, in order.
const std::array<QString (*)(const Translator&), DeviceScreen::tabCount> kTabLabels = {
    tk::tabDetail,     tk::tabNetworkConfig, tk::tabApnConfig, tk::tabMotionParams,
    tk::tabFaultDetection, tk::tabLogReport,  tk::tabKelvarr,   tk::tabReverseSpeedLimit,
};

// The index has to match kTabLabels, since refreshPages pairs page i with label i. Pages are made
// without a parent; addTab gives them one. The default branch serves the last tab, so a tab added
// to the table needs its own case here or it would show a second reverse speed page.
QWidget* makePage(int index, const QString& serial) {
    switch (index) {
    case 0: return new DeviceDetailTab(serial);
    case 1: return new NetworkConfigPage(serial);
    case 2: return new ApnConfigPage();
    case 3: return new MotionParamsPage(serial);
    case 4: return new FaultDetectionPage(serial);
    case 5: return new LogReportPage(serial);
    case 6: return new KelvarrSettingsPage();
    default: return new ReverseSpeedLimitTab();
    }
}
} // namespace

DeviceScreen::DeviceScreen(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("deviceScreen"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("deviceHeader"));
    header->setProperty(kNavigationProperty, true);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#deviceHeader { background: white; }"));
    auto* hc = new QVBoxLayout(header);
    hc->setContentsMargins(24, 16, 24, 10);
    hc->setSpacing(6);
    _label = appwidgets::outsideLabel(QString(), QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                   .arg(QColor::fromRgba(appcolors::bodyText).name()), header);
    _label->setObjectName(QStringLiteral("deviceLabel"));
    hc->addWidget(_label);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(0);
    _statusCaption = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 12px; color: %1;")
                                                            .arg(QColor::fromRgba(appcolors::secondaryText).name()), header);
    _dot = new QLabel(header);
    // A fixed 8 px square; the 4 px radius set in refreshHeader turns it into a circle.
    _dot->setFixedSize(8, 8);
    _status = appwidgets::plainLabel(header);
    _status->setObjectName(QStringLiteral("linkStatus"));
    statusRow->addWidget(_statusCaption);
    statusRow->addWidget(_dot, 0, Qt::AlignVCenter);
    statusRow->addSpacing(4);
    statusRow->addWidget(_status);
    statusRow->addStretch(1);
    hc->addLayout(statusRow);
    col->addWidget(header);

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("deviceTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setUsesScrollButtons(true);
    // Labels are never shortened; when they do not fit, the scroll buttons enabled above reach the
    // rest.
    _tabs->setElideMode(Qt::ElideNone);
    _tabs->tabBar()->setExpanding(false);
    _tabs->tabBar()->setDrawBase(false);
    // A wheel turned over the tab bar scrolls the page, it does not switch tabs.
    wheelguard::ignoreWheelUnlessFocused(_tabs->tabBar());
    // Unselected tabs carry a transparent 3 px bottom border, as thick as the selected one's, so
    // the selection moves without shifting the text.
    _tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: none; background: %1; }"
        "QTabBar { background: white; }"
        "QTabBar::tab { background: white; color: %2; padding: 10px 16px; border: none; border-bottom: 3px solid transparent; }"
        "QTabBar::tab:selected { color: %3; font-weight: 600; border-bottom: 3px solid %4; }"
        "QTabBar::tab:hover { color: %3; }")
                             .arg(QColor::fromRgba(appcolors::pageBackground).name(),
                                  QColor::fromRgba(appcolors::secondaryText).name(),
                                  QColor::fromRgba(appcolors::bodyText).name(), QColor::fromRgba(appcolors::amber).name()));
    col->addWidget(_tabs, 1);

    // The handler ignores the states it is given, as both calls read the current one. It may call
    // refreshPages on every change, because that method itself decides whether a rebuild is due.
    _linkSub = connectionProvider().listen([this](DeviceTcpState, DeviceTcpState) {
        refreshHeader();
        refreshPages();
    });
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // With the link down, refreshPages makes no tabs and the title loop in retranslate has nothing
    // to do. The header is still filled, because retranslate ends with refreshHeader.
    watchDetail();
    refreshPages();
    retranslate();
}

DeviceScreen::~DeviceScreen() = default;

void DeviceScreen::setSerial(QString serial) {
    // An unchanged serial leaves the subscription and the pages alone.
    if (serial == _serial) return;
    // Stored first, since the three calls below all read _serial.
    _serial = std::move(serial);
    watchDetail();
    refreshHeader();
    refreshPages();
}

// Null for an index out of range, which covers every index while no pages have been made.
QWidget* DeviceScreen::page(int index) const { return _tabs->widget(index); }
QString DeviceScreen::labelText() const { return _label->text(); }
QString DeviceScreen::statusText() const { return _status->text(); }

void DeviceScreen::watchDetail() {
    // Watching makes the serial's detail state if it is not there yet.
    _detailSub = deviceDetailProvider(_serial).listen([this](const DeviceDetailState&, const DeviceDetailState&) {
        refreshHeader();
    });
}

// Reads language, detail and link from their providers instead of taking arguments, so any of the
// handlers can call it whichever of the three has changed.
void DeviceScreen::refreshHeader() {
    const Translator& t = translatorProvider().state();
    _label->setOutsideText(tk::deviceLabel(t) + QStringLiteral(": ") +
                    DeviceDisplay::headerLabel(deviceDetailProvider(_serial).state(), _serial));
    _statusCaption->setText(tk::deviceStatus(t) + QStringLiteral(": "));
    const DeviceDisplay::ToneText status = DeviceDisplay::linkStatus(connectionProvider().state(), t);
    // One colour serves both the dot and the status text, so they change together.
    const QColor c = devicestyle::toneColor(status.tone);
    _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(c.name()));
    _status->setText(status.text);
    _status->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: %1;").arg(c.name()));
}

void DeviceScreen::refreshPages() {
    const DeviceTcpState link = connectionProvider().state();
    // The home page drops the screen in any other state; nothing to make meanwhile.
    if (!isLinkUp(link)) return;
    const bool upgrade = link == DeviceTcpState::shellOnly;
    // Skips the rebuild when the pages already fit. A link that drops and comes back in the same
    // mode, for the same serial, therefore finds its pages and their state as they were.
    if (_pagesUpgrade == upgrade && _pagesSerial == _serial) return;
    _pagesUpgrade = upgrade;
    _pagesSerial = _serial;
    // Taken before the loop, because removing tabs moves the selection. With no tabs yet
    // currentIndex is -1, which becomes 0, the first tab; a selected third tab, index 2, is
    // selected again after the rebuild.
    const int selected = std::max(0, _tabs->currentIndex());
    const Translator& t = translatorProvider().state();
    // Holds back painting while the tabs are emptied and refilled, so the steps in between do not
    // flicker. It must be switched on again at the end, or the tabs would stay frozen.
    _tabs->setUpdatesEnabled(false);
    while (_tabs->count() > 0) {
        QWidget* old = _tabs->widget(0);
        // removeTab takes the page out without deleting it, so the delete below is needed. It is
        // immediate: the old pages are gone before the first new one is made.
        _tabs->removeTab(0);
        delete old;
    }
    for (int i = 0; i < tabCount; ++i) {
        // In the shell-only state each tab gets its own card in place of its page. The number and
        // order of tabs stay the same, so the saved selection is valid in both modes.
        QWidget* p = upgrade ? new NeedUpgradeCard : makePage(i, _serial);
        _tabs->addTab(p, kTabLabels[i](t));
    }
    _tabs->setCurrentIndex(selected);
    _tabs->setUpdatesEnabled(true);
}

void DeviceScreen::retranslate() {
    const Translator& t = translatorProvider().state();
    // Counts the tabs that exist, not tabCount, as there are none before the link is first up. The
    // table holds functions rather than texts, so each label can be asked for again in the new
    // language. Page contents are not touched here; DeviceDetailTab, for one, listens to the
    // translator itself.
    for (int i = 0; i < _tabs->count(); ++i) _tabs->setTabText(i, kTabLabels[i](t));
    refreshHeader();
}
