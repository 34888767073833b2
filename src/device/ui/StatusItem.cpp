#include "device/ui/StatusItem.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/ui/DeviceStyle.h"

#include <QLabel>
#include <QVBoxLayout>

StatusItem::StatusItem(QWidget* icon, const QString& value, std::optional<QColor> valueColor, const QString& label,
                       QWidget* parent)
    : QWidget(parent), _valueColor(valueColor.value_or(QColor::fromRgba(appcolors::bodyText))) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(6);
    icon->setParent(this);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    _value = appwidgets::plainLabel(value, QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(_valueColor.name()), this);
    _value->setObjectName(QStringLiteral("statusValue"));
    _value->setAlignment(Qt::AlignCenter);
    col->addWidget(_value);
    auto* l = appwidgets::plainLabel(label, QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), this);
    l->setAlignment(Qt::AlignCenter);
    col->addWidget(l);
}

QString StatusItem::valueText() const { return _value->text(); }
