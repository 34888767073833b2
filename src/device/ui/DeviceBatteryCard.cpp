#include "device/ui/DeviceBatteryCard.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
QHBoxLayout* valueRow(const QString& label, QLabel* value, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(appwidgets::plainLabel(label, QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), parent));
    row->addStretch(1);
    row->addWidget(value);
    return row;
}
} // namespace

DeviceBatteryCard::DeviceBatteryCard(const VehicleStatus& status, const Translator& t, QWidget* parent) : QWidget(parent) {
    using devicestyle::toneColor;
    setObjectName(QStringLiteral("batteryCard"));
    devicestyle::styleAsCard(this);
    const QColor level = toneColor(DeviceDisplay::batteryTone(status.battery));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(appwidgets::iconLabel(IconName::BatteryCharging, level, 20, this));
    head->addWidget(appwidgets::plainLabel(tk::batteryInfo(t), QStringLiteral("font-size: 15px; font-weight: bold;"), this));
    head->addStretch(1);
    col->addLayout(head);

    auto* percent = appwidgets::plainLabel(QString::number(status.battery) + QLatin1Char('%'),
                                           QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(level.name()), this);
    percent->setObjectName(QStringLiteral("batteryValue"));
    col->addLayout(valueRow(tk::deviceBattery(t), percent, this));

    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("batteryBar"));
    bar->setRange(0, 1000);
    bar->setValue(int(DeviceDisplay::batteryFill(status.battery) * 1000 + 0.5));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                           .arg(QColor::fromRgba(appcolors::lightGrey).name(), level.name()));
    col->addWidget(bar);

    const DeviceDisplay::ToneText health = DeviceDisplay::batteryHealthText(status.batteryHealth, t);
    auto* healthValue = appwidgets::plainLabel(health.text, QStringLiteral("font-weight: 600; color: %1;").arg(toneColor(health.tone).name()), this);
    healthValue->setObjectName(QStringLiteral("healthValue"));
    col->addLayout(valueRow(tk::batteryHealth(t), healthValue, this));

    auto* cycles = appwidgets::plainLabel(DeviceDisplay::cycleCountText(status.chargeCycleCount, t),
                                          QStringLiteral("font-weight: 600; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), this);
    cycles->setObjectName(QStringLiteral("cycleValue"));
    col->addLayout(valueRow(tk::chargeCycleCount(t), cycles, this));
}
