/*
 * Builds the card once as a heading above a row of three StatusItem columns, split by thin
 * dividers. The constructor leaves the texts empty; each setStatus call then fills the same
 * widgets from one VehicleStatus, so nothing is rebuilt. DeviceDisplay turns raw values into text
 * plus tone, and devicestyle turns the tone into a colour.
 */
#include "device/ui/DeviceStatusCard.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceStyle.h"
#include "device/ui/StatusItem.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The line is a one pixel wide widget filled by its background, with no frame shape; its height
// comes from the row.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(appcolors::border).name()));
    return line;
}

constexpr int kIconSize = 20;
} // namespace

DeviceStatusCard::DeviceStatusCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusCard"));
    // Must follow setObjectName, because the card's style rule is built from the object name.
    devicestyle::styleAsCard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(appwidgets::iconLabel(IconName::Cloud, QColor::fromRgba(devicestyle::blue), kIconSize, this));
    _title = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 15px; font-weight: bold;"), this);
    head->addWidget(_title);
    head->addStretch(1);
    col->addLayout(head);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _mileage = new StatusItem(appwidgets::iconLabel(IconName::Route, QColor::fromRgba(appcolors::secondaryText), kIconSize), this);
    _mileage->setObjectName(QStringLiteral("mileageItem"));
    // Kept as a member because setStatus repaints this icon in the tone of the network.
    _networkIcon = appwidgets::iconLabel(IconName::Wifi, QColor::fromRgba(appcolors::secondaryText), kIconSize);
    _network = new StatusItem(_networkIcon, this);
    _network->setObjectName(QStringLiteral("networkItem"));
    _sosMark = appwidgets::plainLabel(QStringLiteral("SOS"), QString());
    _sos = new StatusItem(_sosMark, this);
    _sos->setObjectName(QStringLiteral("sosItem"));
    // The three items share the width equally through stretch 1; the dividers have none and stay
    // one pixel wide.
    row->addWidget(_mileage, 1);
    row->addWidget(divider(this));
    row->addWidget(_network, 1);
    row->addWidget(divider(this));
    row->addWidget(_sos, 1);
    col->addLayout(row);
}

// The card does not listen for language changes itself: a new translator shows only when this is
// called again.
void DeviceStatusCard::setStatus(const VehicleStatus& status, const Translator& t) {
    using devicestyle::toneColor;
    _title->setText(tk::deviceStatusTitle(t));
    // Mileage has no tone, so it passes no colour and StatusItem uses the body text colour.
    _mileage->setValue(DeviceDisplay::mileageText(status.totalMileage), std::nullopt);
    _mileage->setLabel(tk::deviceMileage(t));
    const DeviceDisplay::ToneText net = DeviceDisplay::networkText(status.networkType, t);
    _networkIcon->setPixmap(iconPixmap(IconName::Wifi, toneColor(net.tone), kIconSize));
    _network->setValue(net.text, toneColor(net.tone));
    _network->setLabel(tk::deviceNetwork(t));
    const DeviceDisplay::ToneText sos = DeviceDisplay::sosText(status.sosAvailable, t);
    // The mark is text, not a pixmap, so its tone goes in through the style sheet, together with
    // the bold weight it was created without.
    appwidgets::restyle(_sosMark, QStringLiteral("font-weight: bold; color: %1;").arg(toneColor(sos.tone).name()));
    _sos->setValue(sos.text, toneColor(sos.tone));
    _sos->setLabel(tk::deviceSos(t));
}
