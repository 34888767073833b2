#include "device/ui/DeviceBasicInfoCard.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceStyle.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString greyStyle() {
    return QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name());
}

QWidget* field(const QString& label, const QString& value, const QString& name, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(appwidgets::plainLabel(label, greyStyle(), w));
    auto* v = appwidgets::plainLabel(value, QStringLiteral("font-size: 14px; font-weight: 600; color: %1;")
                                                 .arg(QColor::fromRgba(appcolors::bodyText).name()), w);
    v->setObjectName(name);
    col->addWidget(v);
    return w;
}
} // namespace

DeviceBasicInfoCard::DeviceBasicInfoCard(const DeviceDetailInfo& info, const Translator& t, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("basicInfoCard"));
    devicestyle::styleAsCard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->addWidget(appwidgets::plainLabel(tk::deviceOnline(t), QStringLiteral("font-size: 15px; font-weight: 600;"), this));
    head->addStretch(1);
    auto* when = appwidgets::plainLabel(DeviceDisplay::builtAtText(QDateTime::currentDateTime()), greyStyle(), this);
    when->setObjectName(QStringLiteral("builtAt"));
    head->addWidget(when);
    col->addLayout(head);

    col->addWidget(appwidgets::plainLabel(tk::deviceSerial(t), greyStyle(), this));
    auto* sn = appwidgets::plainLabel(DeviceDisplay::serialText(info), QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                                          .arg(QColor::fromRgba(appcolors::bodyText).name()), this);
    sn->setObjectName(QStringLiteral("snValue"));
    sn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(sn);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(field(tk::deviceModel(t), DeviceDisplay::modelText(info), QStringLiteral("modelValue"), this), 1);
    row->addWidget(field(tk::deviceFirmware(t), DeviceDisplay::firmwareText(info), QStringLiteral("firmwareValue"), this), 1);
    col->addLayout(row);
}
