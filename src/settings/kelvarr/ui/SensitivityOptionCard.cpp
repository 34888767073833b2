/*
 * Shows one selectable card whose whole look hangs on a single number, _progress, from 0
 * (unselected) to 1 (selected). setSelected() either sets that number to its target at once or
 * starts the animation, whose ticks run through setProgress() into applyLook(); this restyles the
 * labels and the shadow and asks for the repaint in which paintEvent() draws the border. Texts and
 * badge take another way, through retranslate() and refreshBadge(), as they follow the language
 * and the selection. A click only emits clicked(): the card does not select itself, so the
 * receiver has to call setSelected().
 */
#include "settings/kelvarr/ui/SensitivityOptionCard.h"

#include "core/ui/AppWidgets.h"
#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "settings/common/ui/SettingsBadge.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {
const Translator& texts() { return translatorProvider().state(); }
const QColor kDark = QColor::fromRgba(appcolors::bodyText);
const QColor kGrey = QColor::fromRgba(appcolors::grey);
const QColor kLightBorder(0xE1, 0xE5, 0xEA);
const QColor kRing(0xCE, 0xD4, 0xDA);
const QColor kTileOff(0xF5, 0xF6, 0xFA);
const QColor kTileOn(0xE9, 0xEC, 0xEF);

// Blends each channel on its own, alpha included; t has to stay within 0 to 1 for the channels to
// stay valid. Red from kTileOff (245) to kTileOn (233) at t 0.5 gives 239.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}
qreal mix(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

// The application's ratio is the highest of all screens, so a pixmap made with it is dense enough
// for whichever screen the card is on. Without an application object it is 1.0.
qreal devicePixelRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

// The two looks of an icon blended, so that no icon is drawn in an in-between
// colour (the icon cache keeps one pixmap per colour).
QPixmap blendedIcon(IconName icon, const QColor& off, const QColor& on, int size, qreal t) {
    const qreal dpr = devicePixelRatio();
    // The pixmap is sized in device pixels (22 at ratio 2 gives 44 by 44); with the ratio set on
    // it, the painter below still works in logical units. The fill is needed because a new pixmap
    // has undefined content.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // At t 0 and 1 one of the two icons is fully transparent and the other is drawn as it is. In
    // between both show: at 0.5 a pixel opaque in both ends up with alpha 0.5 + 0.5 * 0.5 = 0.75.
    p.setOpacity(1 - t);
    p.drawPixmap(0, 0, iconPixmap(icon, off, size));
    p.setOpacity(t);
    p.drawPixmap(0, 0, iconPixmap(icon, on, size));
    return pm;
}

// The round check mark: an empty grey ring that fills dark with a white tick.
QPixmap checkMark(qreal t) {
    constexpr int size = 24;
    const qreal dpr = devicePixelRatio();
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 2 wide is centred on the outline, so the ellipse is inset by 1 to keep the stroke from
    // being cut off at the edge of the 24 px square.
    const QRectF ring(1, 1, size - 2, size - 2);
    p.setPen(QPen(mix(kRing, kDark, t), 2));
    p.setBrush(mix(QColor(Qt::white), kDark, t));
    p.drawEllipse(ring);
    // Only the tick fades by opacity, as ring and filling are already blended by colour. Its
    // offset of 4 centres it: (24 - 16) / 2.
    p.setOpacity(t);
    p.drawPixmap(4, 4, iconPixmap(IconName::Check, Qt::white, 16));
    return pm;
}

IconName iconOf(SensitivityLevel level) {
    switch (level) {
    case SensitivityLevel::aggressive: return IconName::Bolt;
    case SensitivityLevel::conservative: return IconName::Shield;
    // Leaves the switch for the shared return, so that a value outside the enum gets an icon too.
    case SensitivityLevel::standard: break;
    }
    return IconName::Balance;
}
} // namespace

SensitivityOptionCard::SensitivityOptionCard(SensitivityLevel level, QWidget* parent)
    : QWidget(parent), _level(level), _icon(iconOf(level)) {
    setObjectName(QStringLiteral("sensitivityCard_") + sensitivity::eventName(level));
    setCursor(Qt::PointingHandCursor);
    _shadow = new QGraphicsDropShadowEffect(this);
    setGraphicsEffect(_shadow);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(selectionAnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toReal()); });
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    _tile = appwidgets::plainLabel(this);
    _tile->setFixedSize(40, 40);
    _tile->setAlignment(Qt::AlignCenter);
    head->addWidget(_tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    _name = appwidgets::plainLabel(this);
    nameRow->addWidget(_name);
    // Only the standard card has a badge. On the others _badge stays null, which refreshBadge()
    // and callers of defaultBadge() have to allow for.
    if (level == SensitivityLevel::standard) {
        _badge = new SettingsBadge(this);
        nameRow->addWidget(_badge);
    }
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    _english = appwidgets::plainLabel(this);
    _english->setObjectName(QStringLiteral("englishLine"));
    _english->setStyleSheet(QStringLiteral("font-size: 11px; color: #95A5A6;"));
    names->addWidget(_english);
    // The stretch gives the name column all spare width, which pushes the check mark to the right
    // edge.
    head->addLayout(names, 1);
    _check = appwidgets::plainLabel(this);
    _check->setFixedSize(24, 24);
    _check->setAlignment(Qt::AlignCenter);
    head->addWidget(_check);
    col->addLayout(head);
    _desc = appwidgets::plainLabel(this);
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    // Has to come last: it fills the labels and calls applyLook(), which uses the shadow and the
    // labels without testing them for null.
    retranslate();
}

QString SensitivityOptionCard::nameText() const { return _name->text(); }

// Setting the state the card already has does nothing, so a running fade is not disturbed. On a
// real change the badge switches at once and the look follows.
void SensitivityOptionCard::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    refreshBadge();
    const qreal target = selected ? 1.0 : 0.0;
    // Stopped in both cases: a tick still to come would pull a hidden card away from the look set
    // below, and start() does nothing on an animation that is already running.
    _animation->stop();
    // Also true before the first show, so a selection made while the page is being built appears
    // without a fade.
    if (!isVisible()) {
        setProgress(target);
        return;
    }
    // A change that comes mid-way turns back from where the look stands.
    _animation->setStartValue(_progress);
    // The duration is not scaled to the distance: turning back from 0.3 to 0 takes the full
    // selectionAnimationMs as well.
    _animation->setEndValue(target);
    _animation->start();
}

QColor SensitivityOptionCard::borderColor() const { return mix(kLightBorder, kDark, _progress); }
QColor SensitivityOptionCard::nameColor() const { return mix(kGrey, kDark, _progress); }

// The one place that changes _progress after construction, so the number and the look drawn from
// it cannot drift apart.
void SensitivityOptionCard::setProgress(qreal progress) {
    _progress = progress;
    applyLook();
}

void SensitivityOptionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border grows from 1 to 2 px with the progress. The rectangle is inset by half of that,
    // as the pen is centred on the path and its outer half would otherwise fall outside the
    // widget.
    const qreal width = mix(1.0, 2.0, _progress);
    p.setPen(QPen(borderColor(), width));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);
}

void SensitivityOptionCard::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, even with the pointer elsewhere by
    // then. The test of the rectangle lets the user call off a click by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(_level);
    QWidget::mouseReleaseEvent(event);
}

// Nothing in this class listens for a language change, so the owner has to call this again after
// one. The translator is fetched anew on each call.
void SensitivityOptionCard::retranslate() {
    const Translator& t = texts();
    switch (_level) {
    case SensitivityLevel::aggressive:
        _name->setText(tk::kelvarrSensitivityAggressive(t));
        _english->setText(tk::kelvarrSensitivityAggressiveEn(t));
        _desc->setText(tk::kelvarrSensitivityAggressiveDesc(t));
        break;
    case SensitivityLevel::standard:
        _name->setText(tk::kelvarrSensitivityStandard(t));
        _english->setText(tk::kelvarrSensitivityStandardEn(t));
        _desc->setText(tk::kelvarrSensitivityStandardDesc(t));
        break;
    case SensitivityLevel::conservative:
        _name->setText(tk::kelvarrSensitivityConservative(t));
        _english->setText(tk::kelvarrSensitivityConservativeEn(t));
        _desc->setText(tk::kelvarrSensitivityConservativeDesc(t));
        break;
    }
    // The English names help a Simplified Chinese reader only.
    _english->setVisible(t.tag() == QLatin1String("zh"));
    applyLook();
    refreshBadge();
}

void SensitivityOptionCard::applyLook() {
    const qreal t = _progress;
    _shadow->setBlurRadius(mix(6.0, 18.0, t));
    _shadow->setOffset(0, mix(1.0, 4.0, t));
    // Alpha runs from 12 to 46 and is rounded, not cut: 29 at t 0.5.
    _shadow->setColor(QColor(0, 0, 0, int(std::lround(mix(12.0, 46.0, t)))));
    _tile->setPixmap(blendedIcon(_icon, kGrey, kDark, 22, t));
    _tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(mix(kTileOff, kTileOn, t).name()));
    _name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(nameColor().name()));
    _check->setPixmap(checkMark(t));
    // Border and background are painted by the card itself and not by a child, so they need a
    // repaint of their own.
    update();
}

// Called on a change of selection for the tone and from retranslate() for the text; both are set
// together each time.
void SensitivityOptionCard::refreshBadge() {
    // The badge tells the selection, not the look's progress.
    if (_badge)
        _badge->setBadge(_selected ? SettingsBadge::Tone::defaultGreen : SettingsBadge::Tone::plainGrey,
                         tk::kelvarrSensitivityDefault(texts()));
}
