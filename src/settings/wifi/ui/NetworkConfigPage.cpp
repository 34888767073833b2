/*
 * Builds the Wi-Fi tab and keeps it in step with NetworkConfigPageState, for which it also answers
 * the prompts through dialogs and toasts. Clicks start a step of the state; the step changes
 * fields and emits changed(), and refresh() then redraws the widgets from those fields. Changes of
 * the vehicle link and of the pushed detail lead to refresh() as well, and a change of language
 * goes through retranslate(), which ends in it. The builders create widgets without their final
 * texts, so they must all have run before the first retranslate().
 */
#include "settings/wifi/ui/NetworkConfigPage.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FirstShow.h"
#include "core/ui/Icons.h"
#include "core/ui/KeyedRows.h"
#include "core/ui/Notices.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceStyle.h"
#include "settings/common/ui/SettingsViews.h"
#include "settings/wifi/ui/WifiDialogs.h"
#include "settings/wifi/ui/WifiNetworkRow.h"
#include "settings/wifi/ui/WifiSignalIcon.h"
#include "vehicle/ConnectionNotifier.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }
const QColor kDark = QColor::fromRgba(appcolors::bodyText);
const QColor kGrey = QColor(0x9E, 0x9E, 0x9E);
const QColor kBlue = QColor(0x1E, 0x88, 0xE5);

QLabel* textLabel(const QString& style, QWidget* parent) {
    auto* l = appwidgets::plainLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

// The frame's own border is switched off, so the line seen is the background of a widget one pixel
// high.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(appcolors::border).name()));
    return line;
}

QWidget* card(const QString& name, QWidget* parent) {
    auto* c = new QWidget(parent);
    c->setObjectName(name);
    devicestyle::styleAsCard(c);
    return c;
}

// The fixed size keeps a button from shrinking when its icon is taken away, as refresh() does with
// the remove button while a step is busy.
QToolButton* iconButton(const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(34, 34);
    return b;
}

// For labels laid over a row that is itself a button: without this they would take the mouse
// events and the row would miss clicks on its text or icons.
void passClicks(QWidget* w) { w->setAttribute(Qt::WA_TransparentForMouseEvents); }
} // namespace

// Hands itself to the state as its prompts, so the state must not outlive the page; the destructor
// sees to that.
NetworkConfigPage::NetworkConfigPage(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("NetworkConfigPage"));
    _state = new NetworkConfigPageState(_serial, *this, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("wifiColumn"));
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(14);
    col->addWidget(buildTips());
    col->addWidget(buildConnectionCard());
    col->addWidget(buildNetworks());
    col->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);

    // The state does not say what changed, so refresh() redraws everything from the current
    // fields.
    connect(_state, &NotifierBase::changed, this, &NetworkConfigPage::refresh);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // Link and detail live outside the state and do not pass through its changed(), yet they
    // decide which buttons are shown and enabled.
    _linkSub = connectionProvider().listen([this](const DeviceTcpState&, const DeviceTcpState&) { refresh(); });
    _detailSub = deviceDetailProvider(_serial).listen([this](const DeviceDetailState&, const DeviceDetailState&) { refresh(); });
    // Gives the labels their first texts and, through refresh(), the widgets their first look. The
    // builders above have to come before it because it touches their widgets.
    retranslate();
    // Building the tab sends no command; the saved list and the scan wait for the first show. The
    // callback checks _state because the destructor sets it to null.
    startOnFirstShow(this, [this] {
        if (_state) start("NetworkConfigPageState::start", _state->start());
    });
}

// Left to Qt's parent and child cleanup, the state would be deleted only after this page's own
// members were gone, while it still refers to the page for its prompts.
NetworkConfigPage::~NetworkConfigPage() {
    // The state goes first, so that a step still running sees the tab gone.
    delete _state;
    // The subscriptions are members and end after this body, so a late notification can still
    // reach refresh(), which returns on null.
    _state = nullptr;
}

// A click handler cannot await, so the task is handed to startGuarded to run on its own, under the
// name given in what.
void NetworkConfigPage::start(const char* what, QCoro::Task<void> task) {
    startGuarded(QString::fromLatin1(what), std::move(task));
}

// The labels stay empty here and are kept in _texts, so that retranslate() can fill them again
// after a change of language.
QWidget* NetworkConfigPage::buildTips() {
    auto* tips = new QWidget(this);
    tips->setObjectName(QStringLiteral("wifiTipsCard"));
    tips->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps background and border on the card itself; a bare rule
    // would be passed on to the labels inside it.
    tips->setStyleSheet(QStringLiteral("#wifiTipsCard { background: rgba(255,193,7,0.12); border: 1px solid rgba(243,156,18,0.40);"
                                       " border-radius: 12px; }"));
    auto* col = new QVBoxLayout(tips);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(appwidgets::iconLabel(IconName::Info, QColor::fromRgba(appcolors::warningOrange).darker(115), 20, tips));
    _texts.tipsTitle = textLabel(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;")
                                     .arg(QColor::fromRgba(appcolors::warningOrange).darker(140).name()),
                                 tips);
    head->addWidget(_texts.tipsTitle, 1);
    col->addLayout(head);
    const QString point = QStringLiteral("font-size: 13px; color: %1;").arg(kDark.name());
    const QString sub = QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name());
    // Goes over the addresses of the fields, not their values, because the loop is what creates
    // the labels and stores them.
    for (QLabel** l : {&_texts.tip1, &_texts.tip2, &_texts.tip3}) {
        *l = textLabel(point, tips);
        col->addWidget(*l);
    }
    for (QLabel** l : {&_texts.tip3Router, &_texts.tip3Ios, &_texts.tip3Android}) {
        *l = textLabel(sub, tips);
        auto* row = new QHBoxLayout;
        // Sets these lines in from the left, so they read as details of the third tip.
        row->addSpacing(22);
        row->addWidget(*l, 1);
        col->addLayout(row);
    }
    return tips;
}

// Lays out the mark, the titles and the buttons once; which of them are visible, and in what
// colour, is left to refresh().
QWidget* NetworkConfigPage::buildConnectionCard() {
    QWidget* c = card(QStringLiteral("wifiConnectionCard"), this);
    auto* row = new QHBoxLayout(c);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(12);
    _mark = new QLabel(c);
    _mark->setObjectName(QStringLiteral("wifiMark"));
    // refresh() gives it a corner radius of 22, half of 44, which makes the background a circle.
    _mark->setFixedSize(44, 44);
    _mark->setAlignment(Qt::AlignCenter);
    row->addWidget(_mark);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // An SSID is text from outside, so the title takes it through setOutsideText and not as an
    // ordinary label text.
    _title = new OutsideLabel(c);
    _title->setObjectName(QStringLiteral("wifiTitle"));
    _subtitle = appwidgets::plainLabel(QString(), QString(), c);
    _subtitle->setWordWrap(true);
    _subtitle->setObjectName(QStringLiteral("wifiSubtitle"));
    _subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()));
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    row->addLayout(titles, 1);
    _refresh = iconButton(QStringLiteral("wifiRefreshButton"), c);
    _refresh->setIcon(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::secondaryText), 20));
    // Sits beside the refresh button, and refresh() shows one or the other, so a read of the saved
    // list cannot be started twice from here.
    _refreshSpinner = new Spinner(QColor::fromRgba(appcolors::secondaryText), 18, c);
    _refreshSpinner->setObjectName(QStringLiteral("wifiRefreshSpinner"));
    _remove = iconButton(QStringLiteral("wifiRemoveButton"), c);
    auto* removeLayout = new QHBoxLayout(_remove);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    // Lies inside the remove button, unlike the refresh spinner, so the button keeps its place in
    // the row while a step is busy.
    _removeSpinner = new Spinner(QColor::fromRgba(appcolors::error), 16, _remove);
    _removeSpinner->setObjectName(QStringLiteral("wifiRemoveSpinner"));
    removeLayout->addWidget(_removeSpinner, 0, Qt::AlignCenter);
    row->addWidget(_refreshSpinner);
    row->addWidget(_refresh);
    row->addWidget(_remove);
    connect(_refresh, &QToolButton::clicked, this, [this] { start("NetworkConfigPageState::loadSaved", _state->loadSaved()); });
    connect(_remove, &QToolButton::clicked, this, [this] {
        // An empty SSID is a valid request: deleteSaved then looks up the connected network itself
        // before it asks for confirmation.
        start("NetworkConfigPageState::deleteSaved", _state->deleteSaved(_state->connectedSsid().value_or(QString())));
    });
    return c;
}

// The list and the manual row share one card, but the manual row stands outside _list, so
// relisting the networks leaves it alone.
QWidget* NetworkConfigPage::buildNetworks() {
    auto* section = new QWidget(this);
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(4, 0, 4, 0);
    _texts.otherNetworks = textLabel(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;")
                                         .arg(QColor::fromRgba(appcolors::secondaryText).name()),
                                     section);
    head->addWidget(_texts.otherNetworks, 1);
    _scanSpinner = new Spinner(QColor::fromRgba(appcolors::secondaryText), 16, section);
    _scanSpinner->setObjectName(QStringLiteral("wifiScanSpinner"));
    _scan = iconButton(QStringLiteral("wifiScanButton"), section);
    head->addWidget(_scanSpinner);
    head->addWidget(_scan);
    col->addLayout(head);
    connect(_scan, &QToolButton::clicked, this, [this] { start("NetworkConfigPageState::scan", _state->scan()); });

    QWidget* c = card(QStringLiteral("wifiNetworksCard"), section);
    auto* cc = new QVBoxLayout(c);
    cc->setContentsMargins(8, 6, 8, 6);
    cc->setSpacing(0);
    _list = new QWidget(c);
    _list->setObjectName(QStringLiteral("wifiList"));
    _listRows = new QVBoxLayout(_list);
    _listRows->setContentsMargins(0, 0, 0, 0);
    _listRows->setSpacing(0);
    // The empty line shares the layout with the network rows and stays in it; refreshList() merely
    // shows or hides it.
    _listRows->addWidget(buildEmptyLine());
    cc->addWidget(_list);
    cc->addWidget(divider(c));
    _manualRow = new QPushButton(c);
    _manualRow->setObjectName(QStringLiteral("wifiManualRow"));
    WifiNetworkRow::applyRowLook(_manualRow);
    auto* mr = new QHBoxLayout(_manualRow);
    mr->setContentsMargins(10, 0, 10, 0);
    mr->setSpacing(12);
    _manualIcon = new QLabel(_manualRow);
    _manualIcon->setFixedSize(32, 32);
    _manualIcon->setAlignment(Qt::AlignCenter);
    _texts.manual = appwidgets::plainLabel(_manualRow);
    _manualChevron = new QLabel(_manualRow);
    // The chevron, icon and text cover much of the row, and the click belongs to the button
    // beneath them.
    for (QWidget* w : std::initializer_list<QWidget*>{_manualIcon, _texts.manual, _manualChevron}) passClicks(w);
    mr->addWidget(_manualIcon);
    mr->addWidget(_texts.manual, 1);
    mr->addWidget(_manualChevron);
    cc->addWidget(_manualRow);
    connect(_manualRow, &QPushButton::clicked, this,
            [this] { start("NetworkConfigPageState::connectManually", _state->connectManually()); });
    col->addWidget(c);
    return section;
}

// Needs _list, its parent, so it can be called only once buildNetworks() has created that. It
// serves both for a running scan and for an idle list without networks.
QWidget* NetworkConfigPage::buildEmptyLine() {
    _emptyLine = new QWidget(_list);
    _emptyLine->setObjectName(QStringLiteral("wifiEmptyLine"));
    auto* l = new QHBoxLayout(_emptyLine);
    l->setContentsMargins(0, 18, 0, 18);
    l->addStretch(1);
    _emptySpinner = new Spinner(QColor::fromRgba(appcolors::secondaryText), 16, _emptyLine);
    l->addWidget(_emptySpinner);
    l->addSpacing(8);
    _emptyText = appwidgets::plainLabel(_emptyLine);
    _emptyText->setObjectName(QStringLiteral("wifiEmptyText"));
    l->addWidget(_emptyText);
    l->addStretch(1);
    return _emptyLine;
}

// Matches old rows to networks by SSID, then notes the list in _listed, which refreshList() reads
// by the same index as _rows.
void NetworkConfigPage::relist(const QList<WifiNetwork>& networks) {
    // A network still listed keeps its row.
    const auto sameSsid = [](const WifiNetworkRow* row, const WifiNetwork& n) { return row->ssid() == n.ssid; };
    const auto make = [this] {
        auto* row = new WifiNetworkRow(_list);
        // Reads the SSID from the row at the time of the click, not when the row is made. The
        // false lets the password dialog ask before the join.
        connect(row, &QPushButton::clicked, this,
                [this, row] { start("NetworkConfigPageState::connect", _state->connect(row->ssid(), false)); });
        return row;
    };
    _rows = keyedrows::relist(_listRows, _rows, networks, sameSsid, make);
    // Set on every row, since a kept row may have moved to the top or away from it when the order
    // changed.
    for (qsizetype i = 0; i < _rows.size(); ++i) _rows[i]->setFirst(i == 0);
    _listed = networks;
}

void NetworkConfigPage::refreshList() {
    const NetworkConfigPageState& s = *_state;
    const Translator& t = texts();
    // Rows are rearranged only for a different list. The comparison covers rssi too, so a scan
    // with the same names but other signals also counts as different.
    if (s.networks() != _listed) relist(s.networks());
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const WifiNetwork& n = _listed[i];
        // Done on each refresh, even for an unchanged list, because the busy row, a running join
        // or the link can change what a row allows. Without a busy SSID the comparison is false
        // for every row.
        _rows[i]->setNetwork(n, s.busySsid() == n.ssid, s.isJoinable(n), tk::wifi5gUnsupported(t));
    }
    // scan() clears the list when it starts, so this line is also what the card shows while
    // scanning.
    _emptyLine->setVisible(_listed.isEmpty());
    _emptySpinner->setVisible(s.isScanning());
    const bool link = NetworkConfigPageState::linkConnected();
    // Scanning goes before the link: a scan under way is still shown as one if the link drops.
    // Otherwise the text offers a scan with a link and reports no connection without one.
    _emptyText->setText(s.isScanning() ? tk::wifiScanning(t) : link ? tk::wifiScan(t) : tk::wifiNotConnected(t));
    appwidgets::restyle(_emptyText, QStringLiteral("color: %1;")
                                        .arg(s.isScanning() ? QColor::fromRgba(appcolors::secondaryText).name() : kGrey.name()));
}

// Can run at any time and as often as needed, since it derives the look from the current values
// and keeps none of its own apart from the listed networks.
void NetworkConfigPage::refresh() {
    if (!_state) return;
    const NetworkConfigPageState& s = *_state;
    const Translator& t = texts();
    // Two different things: wifi is what the last pushed status reported, link is the connection
    // to the vehicle now. The status may still say Wi-Fi after the link has dropped.
    const bool wifi = s.reportsWifi();
    const bool link = NetworkConfigPageState::linkConnected();

    const QColor markTone = wifi ? kBlue : kGrey;
    _mark->setPixmap(iconPixmap(wifi ? IconName::Wifi : IconName::WifiOff, markTone, 24));
    _mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(wifi ? "#E3F2FD" : "#EEEEEE"));
    // A known SSID wins even when the status reports no Wi-Fi; the title is then grey. With no
    // SSID, type 3 gives the connected text and type 0 the other one.
    _title->setOutsideText(s.connectedSsid() ? *s.connectedSsid() : wifi ? tk::wifiConnected(t) : tk::wifiNotConnected(t));
    _title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg((wifi ? kDark : kGrey).name()));
    _subtitle->setText(tk::wifiConnected(t));
    _subtitle->setVisible(wifi);

    _refresh->setVisible(!s.isLoadingSaved());
    _refreshSpinner->setVisible(s.isLoadingSaved());
    // Needs both: a network the vehicle is on, and a link to carry the command.
    _remove->setVisible(wifi && link);
    _remove->setEnabled(!s.busySsid());
    // The icon makes room for the spinner, which is drawn in the middle of the same button. A join
    // sets the busy SSID as well, so it blocks removal in the same way.
    _remove->setIcon(s.busySsid() ? QIcon() : appIcon(IconName::Delete, QColor::fromRgba(appcolors::error), 20));
    _removeSpinner->setVisible(bool(s.busySsid()));

    _scan->setVisible(!s.isScanning());
    _scanSpinner->setVisible(s.isScanning());
    _scan->setEnabled(link);
    _scan->setIcon(appIcon(IconName::Refresh, link ? QColor::fromRgba(appcolors::secondaryText) : QColor(0xBD, 0xBD, 0xBD), 20));

    _manualRow->setEnabled(link);
    const QColor manualTone = link ? kDark : kGrey;
    _manualIcon->setPixmap(iconPixmap(IconName::Add, manualTone, 20));
    _manualChevron->setPixmap(iconPixmap(IconName::ChevronRight, manualTone, 18));
    _texts.manual->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(manualTone.name()));
    refreshList();
}

// Sets the texts that depend on the language alone; those that also depend on the state, such as
// title, subtitle and empty line, follow from the refresh() at the end.
void NetworkConfigPage::retranslate() {
    const Translator& t = texts();
    const QString dot = QStringLiteral("· ");
    _texts.tipsTitle->setText(tk::wifiTipsTitle(t));
    _texts.tip1->setText(dot + tk::wifiTip1(t));
    _texts.tip2->setText(dot + tk::wifiTip2(t));
    _texts.tip3->setText(dot + tk::wifiTip3(t));
    _texts.tip3Router->setText(tk::wifiTip3Router(t));
    _texts.tip3Ios->setText(tk::wifiTip3HotspotIos(t));
    _texts.tip3Android->setText(tk::wifiTip3HotspotAndroid(t));
    _texts.otherNetworks->setText(tk::wifiOtherNetworks(t));
    _texts.manual->setText(tk::wifiManualConnect(t));
    _refresh->setToolTip(tk::wifiRefreshTooltip(t));
    _remove->setToolTip(tk::wifiDeleteTooltip(t));
    _scan->setToolTip(tk::wifiScan(t));
    refresh();
}

// Not a coroutine itself: it passes on the dialog's task, which the state awaits. No value means
// the dialog was left, and the join is then dropped.
QCoro::Task<std::optional<QString>> NetworkConfigPage::askPassword(QString ssid) {
    return showWifiPasswordDialog(this, std::move(ssid));
}

QCoro::Task<std::optional<std::pair<QString, QString>>> NetworkConfigPage::askManualNetwork() {
    return showManualConnectDialog(this);
}

// Anything but true ends the removal before a command is sent.
QCoro::Task<bool> NetworkConfigPage::confirmDelete(QString ssid) { return confirmDeleteWifi(this, std::move(ssid)); }

void NetworkConfigPage::showSuccess(QString text) { showSuccessToast(this, text); }

void NetworkConfigPage::showError(QString text) { showErrorToast(this, text); }
