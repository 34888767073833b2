/*
 * Draws one package row and passes its clicks on. The constructor derives the colours, badge and
 * enabled state from the look and lays out the widgets. Given a previous look with other colours,
 * it also starts an animation that restyles the frame at each step. Afterwards only the tint
 * changes. A release on the card calls onTap and the delete button calls onDelete, both blocked
 * while the card is disabled or downloading.
 */
#include "ota/ui/OtaLocalPackageCard.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "ota/ui/OtaStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Mixes each channel linearly, alpha included. Going from an opaque background to one with alpha
// 0.08, t = 0.5 gives 1 + (0.08 - 1) * 0.5 = 0.54.
QColor mixColor(const QColor& a, const QColor& b, double t) {
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}
} // namespace

OtaLocalPackageCard::Tint OtaLocalPackageCard::tintOf(const OtaLocalCardState& look) {
    using namespace otastyle;
    QColor tone = color(grey);
    if (look.downloading) tone = color(orange);
    else if (look.selected) tone = color(amberDark);
    else if (look.current) tone = color(green);
    else if (look.recommended) tone = color(blue);
    // With none of the four states set, the card gets fixed opaque light colours instead of a
    // thinned tone.
    const bool neutral = !look.downloading && !look.selected && !look.current && !look.recommended;
    QColor background = neutral ? QColor::fromRgb(0xFAFBFC) : tone;
    if (!neutral) background.setAlphaF(0.08f);
    QColor border = neutral ? QColor::fromRgb(0xE3E7EA) : tone;
    if (!neutral) border.setAlphaF(0.6f);
    // The thick border belongs to the selected tone only: a card both selected and downloading is
    // orange with a 1 pixel border.
    return Tint{background, border, look.selected && !look.downloading ? 2 : 1};
}

OtaLocalPackageCard::Tint OtaLocalPackageCard::mix(const Tint& from, const Tint& to, double t) {
    // The width steps at once: a width between 1 and 2 pixels does not draw.
    return Tint{mixColor(from.background, to.background, t), mixColor(from.border, to.border, t), to.borderWidth};
}

// The selector needs the object name otaLocalCard, which the constructor sets before the first
// call; it also keeps the border off the child widgets.
void OtaLocalPackageCard::applyTint(const Tint& tint) {
    setStyleSheet(QStringLiteral("#otaLocalCard { background: %1; border: %2px solid %3; border-radius: 10px; }")
                      .arg(otastyle::rgba(tint.background, tint.background.alphaF()))
                      .arg(tint.borderWidth)
                      .arg(otastyle::rgba(tint.border, tint.border.alphaF())));
}

OtaLocalPackageCard::OtaLocalPackageCard(const OtaLocalPackage& package, OtaLocalCardState look, double downloadProgress,
                                         bool enabled, std::function<void()> onTap, std::function<void()> onDelete,
                                         QWidget* parent, std::optional<OtaLocalCardState> previousLook)
    : QFrame(parent), _package(package), _look(look), _onTap(std::move(onTap)) {
    using namespace otastyle;
    const Translator& t = translatorProvider().state();
    setObjectName(QStringLiteral("otaLocalCard"));
    // This one flag governs the tap, the hand cursor of the card and the delete button, so a
    // package being downloaded cannot be deleted from its card.
    _tapEnabled = enabled && !look.downloading;
    // The order of these tests must match tintOf, or the icon and badge would differ in colour
    // from the frame around them.
    QColor tone = color(grey);
    if (look.downloading) tone = color(orange);
    else if (look.selected) tone = color(amberDark);
    else if (look.current) tone = color(green);
    else if (look.recommended) tone = color(blue);
    const Tint target = tintOf(look);
    const Tint from = previousLook ? tintOf(*previousLook) : target;
    // Comparing colours is enough: the border width changes only when the card enters or leaves
    // the selected tone. Without a previous look both tints are equal and nothing animates.
    if (from.background != target.background || from.border != target.border) {
        // Applied before the animation starts, so that the card does not appear unstyled or
        // already in its final tint.
        applyTint(from);
        _tintAnimation = new QVariantAnimation(this);
        _tintAnimation->setDuration(tintAnimationMs);
        _tintAnimation->setStartValue(0.0);
        _tintAnimation->setEndValue(1.0);
        _tintAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        // Both tints are captured by value because they are locals of the constructor, while the
        // animation runs on after it.
        connect(_tintAnimation, &QVariantAnimation::valueChanged, this,
                [this, from, target](const QVariant& v) { applyTint(mix(from, target, v.toReal())); });
        // The finished animation stays a child of the card, so the pointer that tintAnimation()
        // returns remains valid.
        _tintAnimation->start(QAbstractAnimation::KeepWhenStopped);
    } else {
        applyTint(target);
    }
    if (_tapEnabled) setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    row->addWidget(icon(look.downloading ? IconName::Download : IconName::Chip, tone, 26, this), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    QLabel* label = outsideText(localizeOtaLabel(package.displayLabel(), t),
                               QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(color(dark).name()), this);
    label->setObjectName(QStringLiteral("packageLabel"));
    first->addWidget(label);
    // Selection has no badge text of its own: a selected card that is also current shows the
    // current badge in the selected colour.
    if (look.downloading) _badge = tk::otaDownloading(t);
    else if (look.current) _badge = tk::otaCurrentRunning(t);
    else if (look.recommended) _badge = tk::otaRecommended(t);
    if (!_badge.isEmpty()) {
        QLabel* b = badge(_badge, tone.darker(115), QColor(tone.red(), tone.green(), tone.blue(), 40), this);
        b->setObjectName(QStringLiteral("packageBadge"));
        first->addWidget(b);
    }
    first->addStretch(1);
    col->addLayout(first);
    if (look.downloading) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("cardBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        // A progress of 0.375 sets 375 of 1000. At zero or below, the empty range 0 to 0 makes Qt
        // show a busy bar instead of an empty one.
        if (downloadProgress > 0) {
            bar->setRange(0, 1000);
            bar->setValue(int(downloadProgress * 1000));
        } else {
            bar->setRange(0, 0);
        }
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: #F1E3C8; border: none; border-radius: 2px; }"
                                          "QProgressBar::chunk { background: %1; border-radius: 2px; }").arg(tone.name()));
        col->addWidget(bar);
    } else {
        QLabel* meta = plainText(package.sizeText() + QStringLiteral("  ·  ") + package.modified.toString(QStringLiteral("MM-dd HH:mm")),
                                 QStringLiteral("font-size: 12px; color: #7F8C8D;"), this);
        meta->setObjectName(QStringLiteral("packageMeta"));
        col->addWidget(meta);
    }
    row->addLayout(col, 1);
    if (look.selected && !look.downloading) {
        QLabel* tick = icon(IconName::CheckCircle, color(amberDark), 20, this);
        tick->setObjectName(QStringLiteral("selectedTick"));
        row->addWidget(tick, 0, Qt::AlignVCenter);
    }
    _delete = new QToolButton(this);
    _delete->setObjectName(QStringLiteral("deleteButton"));
    _delete->setToolTip(tk::delete_(t));
    _delete->setAutoRaise(true);
    _delete->setEnabled(_tapEnabled);
    _delete->setIcon(appIcon(IconName::Delete, _tapEnabled ? color(red) : color(grey), 18));
    _delete->setCursor(Qt::PointingHandCursor);
    // An empty callback is allowed; the click then does nothing.
    connect(_delete, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete) onDelete();
    });
    row->addWidget(_delete, 0, Qt::AlignVCenter);
}

// Qt sends the release to the widget that took the press, even with the pointer elsewhere. The
// rect test therefore lets the user cancel by dragging off the card before letting go.
void OtaLocalPackageCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && _tapEnabled && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}
