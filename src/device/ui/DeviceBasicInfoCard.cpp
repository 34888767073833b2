/*
 * Lays the card out once with empty labels and fills them on each setInfo call. Captions and the
 * time are plain labels, while the values that come from the vehicle go through OutsideLabel and
 * setOutsideText. The constructor makes every label, so setInfo can use the pointers without
 * testing them and may be called any number of times.
 */
#include "device/ui/DeviceBasicInfoCard.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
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

// A label above its value, in a column of the card.
QVBoxLayout* field(QLabel*& label, OutsideLabel*& value, const QString& name, QWidget* card) {
    // The layout has no parent yet; it belongs to the card once the constructor passes it to
    // addLayout. The labels are the card's children from the start.
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    // Label and value are references to the caller's member pointers, so one call both builds the
    // column and sets the members that setInfo writes to.
    label = appwidgets::plainLabel(QString(), greyStyle(), card);
    col->addWidget(label);
    value = appwidgets::outsideLabel(QString(), QStringLiteral("font-size: 14px; font-weight: 600; color: %1;")
                                                  .arg(QColor::fromRgba(appcolors::bodyText).name()), card);
    value->setObjectName(name);
    col->addWidget(value);
    return col;
}
} // namespace

DeviceBasicInfoCard::DeviceBasicInfoCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("basicInfoCard"));
    devicestyle::styleAsCard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    _title = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 15px; font-weight: 600;"), this);
    head->addWidget(_title);
    head->addStretch(1);
    _builtAt = appwidgets::plainLabel(QString(), greyStyle(), this);
    _builtAt->setObjectName(QStringLiteral("builtAt"));
    head->addWidget(_builtAt);
    col->addLayout(head);

    _snLabel = appwidgets::plainLabel(QString(), greyStyle(), this);
    col->addWidget(_snLabel);
    _sn = appwidgets::outsideLabel(QString(), QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                                .arg(QColor::fromRgba(appcolors::bodyText).name()), this);
    _sn->setObjectName(QStringLiteral("snValue"));
    // Selecting by mouse lets the serial number be copied. Replacing the label on an update,
    // rather than setting its text, would drop the selection.
    _sn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_sn);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // Both columns have stretch 1, so they share the row evenly whatever the length of their
    // values.
    row->addLayout(field(_modelLabel, _model, QStringLiteral("modelValue"), this), 1);
    row->addLayout(field(_firmwareLabel, _firmware, QStringLiteral("firmwareValue"), this), 1);
    col->addLayout(row);
}

void DeviceBasicInfoCard::setInfo(const DeviceDetailInfo& info, const Translator& t) {
    // QLabel keeps its selection when it is given the text it already holds.
    _title->setText(tk::deviceOnline(t));
    // The time is the local clock's at the moment of the call; it is not taken from info.
    _builtAt->setText(DeviceDisplay::builtAtText(QDateTime::currentDateTime()));
    // Captions are set along with the values, so the same call serves a new status and a change of
    // language.
    _snLabel->setText(tk::deviceSerial(t));
    _sn->setOutsideText(DeviceDisplay::serialText(info));
    _modelLabel->setText(tk::deviceModel(t));
    _model->setOutsideText(DeviceDisplay::modelText(info));
    _firmwareLabel->setText(tk::deviceFirmware(t));
    _firmware->setOutsideText(DeviceDisplay::firmwareText(info));
}
