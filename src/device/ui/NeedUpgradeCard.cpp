/*
 * Shows a centred card with an icon, a title, an explanation and a button that leads to "/ota".
 * The constructor builds the widgets without text and retranslate() fills them, once at the end of
 * construction and again whenever the translator changes. The card keeps no vehicle state.
 */
#include "device/ui/NeedUpgradeCard.h"

#include "TranslationKeys.h"
#include "app/Router.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/ui/DeviceStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NeedUpgradeCard::NeedUpgradeCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("needUpgradeCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // This stretch and the one after the card share the spare height, which centres the card
    // vertically.
    outer->addStretch(1);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("upgradeCardBody"));
    // A fixed width: a box that only has a maximum gets the height of its
    // unwrapped texts and draws them over each other. The frame never leaves less room.
    card->setFixedWidth(480);
    // The object name is already set here, as the style rule needs it.
    devicestyle::styleAsCard(card);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(14);
    auto* circle = new QLabel(card);
    circle->setFixedSize(72, 72);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(iconPixmap(IconName::SystemUpdate, QColor::fromRgba(appcolors::amber), 36));
    // The radius is half of the 72 pixel side, which turns the square label into a circle.
    circle->setStyleSheet(QStringLiteral("background: rgba(255,193,7,0.15); border-radius: 36px;"));
    col->addWidget(circle, 0, Qt::AlignHCenter);
    _title = appwidgets::plainLabel(card);
    _title->setObjectName(QStringLiteral("upgradeTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1;")
                              .arg(QColor::fromRgba(appcolors::bodyText).name()));
    col->addWidget(_title);
    _desc = appwidgets::plainLabel(card);
    _desc->setObjectName(QStringLiteral("upgradeDesc"));
    _desc->setAlignment(Qt::AlignCenter);
    // Lets a long translation grow downwards inside the fixed width.
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    col->addSpacing(6);
    _go = appwidgets::filledButton(IconName::ArrowForward, QString(), QColor::fromRgba(appcolors::amber),
                                   QColor::fromRgba(appcolors::nearBlack), card);
    _go->setObjectName(QStringLiteral("goOtaButton"));
    // Only the route changes here; the connection is not touched.
    connect(_go, &QPushButton::clicked, this, [] { routerProvider().go(QStringLiteral("/ota")); });
    col->addWidget(_go, 0, Qt::AlignHCenter);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Held as a member because the listener captures this, so the subscription belongs to the
    // card's lifetime.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    // Must come after the title, description and button exist, since retranslate() uses all three
    // without a check.
    retranslate();
}

void NeedUpgradeCard::retranslate() {
    const Translator& t = translatorProvider().state();
    _title->setText(tk::deviceNeedUpgrade(t));
    _desc->setText(tk::deviceNeedUpgradeDesc(t));
    // The leading space keeps the text off the icon.
    appwidgets::setButtonText(_go, QStringLiteral(" ") + tk::deviceGoOta(t));
}
