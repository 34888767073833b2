/*
 * Shows a spinner above one line of text, held in the middle by equal stretches at the top and
 * bottom. The text is read from the translator once, in the constructor, so a change of language
 * needs a new view.
 */
#include "device/ui/DeviceConnectingView.h"

#include "core/ui/AppWidgets.h"
#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Spinner.h"

#include <QLabel>
#include <QVBoxLayout>

DeviceConnectingView::DeviceConnectingView(const Translator& t, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceConnectingView"));
    auto* col = new QVBoxLayout(this);
    col->setSpacing(18);
    col->addStretch(1);
    col->addWidget(new Spinner(QColor::fromRgba(appcolors::amber), 48, this), 0, Qt::AlignHCenter);
    auto* text = appwidgets::plainLabel(tk::deviceConnecting(t), this);
    text->setObjectName(QStringLiteral("connectingText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(text);
    col->addStretch(1);
}
