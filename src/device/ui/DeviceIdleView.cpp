/*
 * Builds, once in the constructor, a centred page in one of two forms chosen by hasDevice: a
 * vehicle waiting, with a connect button that runs the caller's callback, or none, with a hint
 * alone. The choice and the language stay fixed, so a change of either needs a new view.
 */
#include "device/ui/DeviceIdleView.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/ui/DeviceStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceIdleView::DeviceIdleView(bool hasDevice, std::function<void()> onConnect, const Translator& t, QWidget* parent)
    : QWidget(parent), _hasDevice(hasDevice) {
    setObjectName(QStringLiteral("deviceIdleView"));
    auto* col = new QVBoxLayout(this);
    col->setSpacing(14);
    col->addStretch(1);
    auto* icon = appwidgets::iconLabel(hasDevice ? IconName::Usb : IconName::UsbOff,
                                       QColor::fromRgba(appcolors::hint), 96, this);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = appwidgets::plainLabel(hasDevice ? tk::deviceDetected(t) : tk::deviceNotDetected(t), this);
    title->setObjectName(QStringLiteral("idleTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: %1;")
                             .arg(QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(title);
    auto* hint = appwidgets::plainLabel(hasDevice ? tk::deviceConnectHint(t) : tk::devicePlugHint(t), this);
    hint->setObjectName(QStringLiteral("idleHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(hint);
    // Without a vehicle no button is made and onConnect goes unused. The pointer then stays null,
    // so users of connectButton() must test it.
    if (hasDevice) {
        col->addSpacing(10);
        _connect = appwidgets::filledButton(IconName::Link, tk::deviceConnect(t), QColor::fromRgba(appcolors::amber),
                                            QColor::fromRgba(appcolors::nearBlack), this);
        _connect->setObjectName(QStringLiteral("connectButton"));
        // The callback is moved into the lambda and the parameter must not be used after this. An
        // empty one is skipped, because calling it would throw.
        connect(_connect, &QPushButton::clicked, this, [onConnect = std::move(onConnect)] {
            if (onConnect) onConnect();
        });
        col->addWidget(_connect, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}
