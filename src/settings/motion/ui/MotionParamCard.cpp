/*
 * Shows one motion parameter as a card and reports what the user does with it. The constructor
 * builds the widgets without texts and ends in retranslate(), which fills them through keysOf()
 * and can be called again after a language change. Positions come in through showPosition() and go
 * out through moved(). A slider move does not touch the value label itself; the label changes when
 * the owner answers with showPosition().
 */
#include "settings/motion/ui/MotionParamCard.h"

#include "core/ui/AppWidgets.h"
#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"
#include "core/ui/WheelGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

using motionparams::Param;

namespace {
// Holds functions instead of finished strings, so that the same entry gives the texts of whichever
// translator is passed in.
struct CardKeys {
    QString (*title)(const Translator&);
    QString (*subtitle)(const Translator&);
    QString (*left)(const Translator&);
    QString (*right)(const Translator&);
};

// The last parameter leaves the switch and takes the final return, which gives the function a
// result on every path without a default label.
CardKeys keysOf(Param p) {
    switch (p) {
    case Param::maxAccLinear: return {tk::motionAccel, tk::motionAccelSub, tk::motionAccelLeft, tk::motionAccelRight};
    case Param::minAccLinear: return {tk::motionBrake, tk::motionBrakeSub, tk::motionBrakeLeft, tk::motionBrakeRight};
    case Param::maxAccAngular:
        return {tk::motionTurnSpeed, tk::motionTurnSpeedSub, tk::motionTurnSpeedLeft, tk::motionTurnSpeedRight};
    case Param::minAccAngular: break;
    }
    return {tk::motionTurnStop, tk::motionTurnStopSub, tk::motionTurnStopLeft, tk::motionTurnStopRight};
}
} // namespace

MotionParamCard::MotionParamCard(Param param, QWidget* parent) : QWidget(parent), _param(param) {
    // The object name is also the style sheet's selector below, so it has to be set first.
    // Selecting by name keeps the border and the white background off the child labels.
    setObjectName(QStringLiteral("motionCard_") + QString::fromLatin1(motionparams::fieldName(param)));
    // A QWidget subclass needs this attribute to paint the background and border of its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                      .arg(objectName(), QColor::fromRgba(appcolors::border).name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    _title = appwidgets::plainLabel(this);
    _title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    _subtitle = appwidgets::plainLabel(this);
    _subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    _info = new QToolButton(this);
    _info->setObjectName(QStringLiteral("infoButton"));
    _info->setIcon(appIcon(IconName::Info, QColor::fromRgba(appcolors::secondaryText), 16));
    _info->setAutoRaise(true);
    _info->setCursor(Qt::PointingHandCursor);
    _value = appwidgets::plainLabel(this);
    _value->setObjectName(QStringLiteral("valueLabel"));
    _value->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(QColor::fromRgba(appcolors::primary).name()));
    head->addWidget(_title);
    head->addWidget(_subtitle);
    head->addWidget(_info);
    head->addStretch(1);
    head->addWidget(_value);
    col->addLayout(head);

    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("slider"));
    _slider->setRange(0, 10);
    _slider->setSingleStep(1);
    // Qt's default page step is 10, which would take a click on the groove from one end of this
    // range to the other.
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    // The page puts the cards in a scroll area, where a wheel turn meant for the list could
    // otherwise change a value.
    wheelguard::ignoreWheelUnlessFocused(_slider);
    col->addWidget(_slider);

    auto* ends = new QHBoxLayout;
    const QString endStyle = QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name());
    _left = appwidgets::plainLabel(this);
    _left->setStyleSheet(endStyle);
    _right = appwidgets::plainLabel(this);
    _right->setStyleSheet(endStyle);
    ends->addWidget(_left);
    ends->addStretch(1);
    ends->addWidget(_right);
    col->addLayout(ends);

    // Only a user's move writes; showPosition blocks the signal.
    connect(_slider, &QSlider::valueChanged, this, [this](int v) { emit moved(_param, double(v)); });
    connect(_info, &QToolButton::clicked, this, [this] { emit infoRequested(_param); });
    retranslate();
}

void MotionParamCard::showPosition(double position) {
    // Blocks valueChanged until the function returns. Without it, a position between two steps
    // would come back through moved() as the whole step set on the slider.
    const QSignalBlocker block(_slider);
    _slider->setValue(motionparams::gearOf(position));
    // The label is made from the position itself, not from the slider's whole step.
    _value->setText(motionparams::shownLabel(position));
}

void MotionParamCard::setSliderEnabled(bool enabled) { _slider->setEnabled(enabled); }

void MotionParamCard::retranslate() {
    const Translator& t = translatorProvider().state();
    const CardKeys k = keysOf(_param);
    _title->setText(k.title(t));
    _subtitle->setText(QLatin1Char('(') + k.subtitle(t) + QLatin1Char(')'));
    _left->setText(k.left(t));
    _right->setText(k.right(t));
}

QString MotionParamCard::labelText() const { return _value->text(); }
QString MotionParamCard::title() const { return _title->text(); }
// Read from the two end labels, so it is in the language last set by retranslate().
QString MotionParamCard::infoText() const { return _left->text() + QStringLiteral(" / ") + _right->text(); }
