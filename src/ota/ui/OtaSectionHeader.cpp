/*
 * Puts a 20 px icon and a title label in one row with zero margins, so the header lines up with
 * the edges of the layout that holds it and adds no padding of its own.
 */
#include "ota/ui/OtaSectionHeader.h"

#include "ota/ui/OtaStyle.h"

#include <QHBoxLayout>
#include <QLabel>

OtaSectionHeader::OtaSectionHeader(IconName icon, const QString& title, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(otastyle::icon(icon, otastyle::color(otastyle::slate), 20, this));
    auto* text = otastyle::plainText(title, QStringLiteral("font-size: 15px; font-weight: 600; color: %1;")
                                                .arg(otastyle::color(otastyle::dark).name()),
                                     this);
    text->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(text);
}
