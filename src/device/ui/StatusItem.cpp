/*
 * Stacks an icon, a value and a label in one centred column. The icon is handed in by the creator,
 * who may keep a pointer to restyle it, while value and label change through the setters.
 */
#include "device/ui/StatusItem.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/ui/DeviceStyle.h"

#include <QLabel>
#include <QVBoxLayout>

StatusItem::StatusItem(QWidget* icon, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(6);
    // The item becomes the icon's parent and deletes it with itself.
    icon->setParent(this);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    _value = appwidgets::plainLabel(QString(), QString(), this);
    _value->setObjectName(QStringLiteral("statusValue"));
    _value->setAlignment(Qt::AlignCenter);
    col->addWidget(_value);
    _label = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), this);
    _label->setAlignment(Qt::AlignCenter);
    col->addWidget(_label);
    // Gives the empty value its font and a defined colour before the first real call.
    setValue(QString(), std::nullopt);
}

void StatusItem::setValue(const QString& value, std::optional<QColor> valueColor) {
    // The resolved colour is stored, so valueColor() returns the body text colour when none was
    // passed.
    _valueColor = valueColor.value_or(QColor::fromRgba(appcolors::bodyText));
    _value->setText(value);
    appwidgets::restyle(_value, QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(_valueColor.name()));
}

void StatusItem::setLabel(const QString& label) { _label->setText(label); }

QString StatusItem::valueText() const { return _value->text(); }
