/*
 * A push button whose parts are child widgets in a row, created once and refilled in place. The
 * constructor builds the parts, setNetwork keeps a copy of the network and shows, hides or
 * recolours them to match, and setFirst decides whether paintEvent adds a divider. Mouse events
 * pass through the parts, so hover and clicks belong to the whole button.
 */
#include "settings/wifi/ui/WifiNetworkRow.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "settings/common/ui/SettingsViews.h"
#include "settings/wifi/ui/WifiSignalIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
const QColor kDark = QColor::fromRgba(appcolors::bodyText);
const QColor kGrey = QColor(0x9E, 0x9E, 0x9E);
const QColor kLightGrey = QColor(0xBD, 0xBD, 0xBD);
} // namespace

void WifiNetworkRow::applyRowLook(QPushButton* b) {
    b->setProperty("look", "text");
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(52);
    // The :enabled condition keeps a row that takes no press from lighting up under the pointer.
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; text-align: left; }"
                                    "QPushButton:hover:enabled { background: %1; }")
                         .arg(QColor::fromRgba(appcolors::pageBackground).name()));
}

WifiNetworkRow::WifiNetworkRow(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("wifiRow"));
    applyRowLook(this);
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(10, 0, 10, 0);
    r->setSpacing(12);
    _signal = new WifiSignalIcon(0, false, this);
    r->addWidget(_signal);
    _ssid = new OutsideLabel(this);
    _ssid->setObjectName(QStringLiteral("wifiRowSsid"));
    _ssid->setWordWrap(false);
    r->addWidget(_ssid);
    _fiveGhz = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 11px; color: %1;").arg(kGrey.name()), this);
    _fiveGhz->setObjectName(QStringLiteral("wifiRow5g"));
    r->addWidget(_fiveGhz);
    _lock = appwidgets::iconLabel(IconName::Lock, kGrey, 14, this);
    _lock->setObjectName(QStringLiteral("wifiRowLock"));
    r->addWidget(_lock);
    // The stretch takes the spare width and so holds the spinner or chevron at the right edge.
    r->addStretch(1);
    _spinner = new Spinner(QColor::fromRgba(appcolors::secondaryText), 16, this);
    _spinner->setObjectName(QStringLiteral("wifiRowSpinner"));
    r->addWidget(_spinner);
    _chevron = new QLabel(this);
    _chevron->setObjectName(QStringLiteral("wifiRowChevron"));
    _chevron->setFixedSize(18, 18);
    r->addWidget(_chevron);
    // The parts let the press through to the row.
    for (QWidget* w : std::initializer_list<QWidget*>{_signal, _ssid, _fiveGhz, _lock, _spinner, _chevron})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Three separate conditions meet here: isGreyed() picks the colours, isUsable() allows the
// chevron, and joinable alone decides whether the row takes a press. A row can therefore look
// normal and still be disabled.
void WifiNetworkRow::setNetwork(const WifiNetwork& n, bool busy, bool joinable, const QString& fiveGhzHint) {
    const bool greyed = n.isGreyed();
    _signal->setSignal(n.signalLevel(), greyed);
    _network = n;
    setProperty("ssid", n.ssid);
    _ssid->setOutsideText(n.ssid);
    appwidgets::restyle(_ssid, QStringLiteral("font-size: 14px; color: %1;").arg((greyed ? kGrey : kDark).name()));
    _fiveGhz->setText(fiveGhzHint);
    _fiveGhz->setVisible(n.isFiveGhz());
    _lock->setVisible(n.hasLock());
    _spinner->setVisible(busy);
    // Spinner and chevron never show together; a network neither busy nor usable has neither.
    _chevron->setVisible(!busy && n.isUsable());
    // isVisible() would be false as long as the row itself is not on screen. isVisibleTo(this)
    // asks only whether the chevron is hidden within the row, so a row filled before it is shown
    // still gets its pixmap.
    if (_chevron->isVisibleTo(this))
        _chevron->setPixmap(iconPixmap(IconName::ChevronRight, greyed ? kLightGrey : kGrey, 18));
    setEnabled(joinable);
    setCursor(joinable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void WifiNetworkRow::setFirst(bool first) {
    if (_first == first) return;
    _first = first;
    update();
}

void WifiNetworkRow::paintEvent(QPaintEvent* event) {
    // The button paints first, so the divider lies over its hover background. The line is drawn
    // inside the row's top pixel and takes no space in the layout.
    QPushButton::paintEvent(event);
    if (_first) return;
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(appcolors::border));
}
