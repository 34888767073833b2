/*
 * Builds the card's rows once and lets setStatus rewrite texts, colours and bar in place. The
 * battery level yields one tone, shared by the icon, the percentage and the bar, while health
 * brings a tone of its own. The cycle count's colour does not depend on the status, so the
 * constructor sets it once.
 */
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
// Used for the first icon and for each pixmap that setStatus puts in its place, so the header does
// not shift when the colour changes.
constexpr int kIconSize = 20;

// A label at the left and its value at the right end.
QHBoxLayout* valueRow(QLabel*& label, QLabel*& value, const QString& name, QWidget* card) {
    // Sets the caller's member pointers through the references. The returned layout is without a
    // parent until the constructor adds it to the column.
    auto* row = new QHBoxLayout;
    label = appwidgets::plainLabel(QString(), QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), card);
    row->addWidget(label);
    row->addStretch(1);
    // No style is given here, because the three values differ: setStatus restyles percentage and
    // health by tone, the constructor styles the cycle count.
    value = appwidgets::plainLabel(QString(), QString(), card);
    value->setObjectName(name);
    row->addWidget(value);
    return row;
}
} // namespace

DeviceBatteryCard::DeviceBatteryCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("batteryCard"));
    devicestyle::styleAsCard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // This orange shows only until the first setStatus, which draws the icon in the level's tone.
    _icon = appwidgets::iconLabel(IconName::BatteryCharging, QColor::fromRgba(devicestyle::orange), kIconSize, this);
    head->addWidget(_icon);
    _title = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 15px; font-weight: bold;"), this);
    head->addWidget(_title);
    head->addStretch(1);
    col->addLayout(head);

    col->addLayout(valueRow(_batteryLabel, _percent, QStringLiteral("batteryValue"), this));
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("batteryBar"));
    // The bar counts in thousandths of its width, finer than whole percents; setStatus scales the
    // fill by the same 1000, so the two must change together.
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    col->addWidget(_bar);
    col->addLayout(valueRow(_healthLabel, _health, QStringLiteral("healthValue"), this));
    col->addLayout(valueRow(_cyclesLabel, _cycles, QStringLiteral("cycleValue"), this));
    appwidgets::restyle(_cycles, QStringLiteral("font-weight: 600; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
}

void DeviceBatteryCard::setStatus(const VehicleStatus& status, const Translator& t) {
    using devicestyle::toneColor;
    const QColor level = toneColor(DeviceDisplay::batteryTone(status.battery));
    // The colour is part of the pixmap, so a new tone needs a new pixmap; a style sheet would not
    // recolour it.
    _icon->setPixmap(iconPixmap(IconName::BatteryCharging, level, kIconSize));
    _title->setText(tk::batteryInfo(t));

    _batteryLabel->setText(tk::deviceBattery(t));
    _percent->setText(QString::number(status.battery) + QLatin1Char('%'));
    appwidgets::restyle(_percent, QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(level.name()));

    // Adding 0.5 before the cast rounds to the nearest step: a product of 569.9999 becomes 570
    // instead of 569. QProgressBar ignores a value outside its range, so a fill beyond 0 to 1
    // would leave the bar at its former value.
    _bar->setValue(int(DeviceDisplay::batteryFill(status.battery) * 1000 + 0.5));
    // The first rule colours the groove, the second the filled part. A radius of 3 is half the
    // bar's fixed height of 6, which rounds the ends fully.
    appwidgets::restyle(_bar, QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                             "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                  .arg(QColor::fromRgba(appcolors::lightGrey).name(), level.name()));

    // Text and tone come from one result, so the wording and its colour cannot disagree.
    const DeviceDisplay::ToneText health = DeviceDisplay::batteryHealthText(status.batteryHealth, t);
    _healthLabel->setText(tk::batteryHealth(t));
    _health->setText(health.text);
    appwidgets::restyle(_health, QStringLiteral("font-weight: 600; color: %1;").arg(toneColor(health.tone).name()));

    _cyclesLabel->setText(tk::chargeCycleCount(t));
    _cycles->setText(DeviceDisplay::cycleCountText(status.chargeCycleCount, t));
}
