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
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(appcolors::border).name()));
    return line;
}
} // namespace

DeviceStatusCard::DeviceStatusCard(const VehicleStatus& status, const Translator& t, QWidget* parent) : QWidget(parent) {
    using devicestyle::toneColor;
    setObjectName(QStringLiteral("statusCard"));
    devicestyle::styleAsCard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(appwidgets::iconLabel(IconName::Cloud, QColor::fromRgba(devicestyle::blue), 20, this));
    head->addWidget(appwidgets::plainLabel(tk::deviceStatusTitle(t), QStringLiteral("font-size: 15px; font-weight: bold;"), this));
    head->addStretch(1);
    col->addLayout(head);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* mileage = new StatusItem(appwidgets::iconLabel(IconName::Route, QColor::fromRgba(appcolors::secondaryText), 20),
                                   DeviceDisplay::mileageText(status.totalMileage), std::nullopt, tk::deviceMileage(t), this);
    mileage->setObjectName(QStringLiteral("mileageItem"));
    const DeviceDisplay::ToneText net = DeviceDisplay::networkText(status.networkType, t);
    auto* network = new StatusItem(appwidgets::iconLabel(IconName::Wifi, toneColor(net.tone), 20), net.text,
                                   toneColor(net.tone), tk::deviceNetwork(t), this);
    network->setObjectName(QStringLiteral("networkItem"));
    const DeviceDisplay::ToneText sos = DeviceDisplay::sosText(status.sosAvailable, t);
    auto* sosMark = appwidgets::plainLabel(QStringLiteral("SOS"), QStringLiteral("font-weight: bold; color: %1;").arg(toneColor(sos.tone).name()));
    auto* sosItem = new StatusItem(sosMark, sos.text, toneColor(sos.tone), tk::deviceSos(t), this);
    sosItem->setObjectName(QStringLiteral("sosItem"));
    row->addWidget(mileage, 1);
    row->addWidget(divider(this));
    row->addWidget(network, 1);
    row->addWidget(divider(this));
    row->addWidget(sosItem, 1);
    col->addLayout(row);
}
