#include "settings/kelvarr/ui/SensitivityOptionCard.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "settings/common/ui/SettingsBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }
const QColor kDark = QColor::fromRgba(appcolors::bodyText);
const QColor kGrey(0x95, 0xA5, 0xA6);

IconName iconOf(SensitivityLevel level) {
    switch (level) {
    case SensitivityLevel::aggressive: return IconName::Bolt;
    case SensitivityLevel::conservative: return IconName::Shield;
    case SensitivityLevel::standard: break;
    }
    return IconName::Balance;
}
} // namespace

SensitivityOptionCard::SensitivityOptionCard(SensitivityLevel level, QWidget* parent)
    : QWidget(parent), _level(level), _icon(iconOf(level)) {
    setObjectName(QStringLiteral("sensitivityCard_") + sensitivity::eventName(level));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    _tile = new QLabel(this);
    _tile->setFixedSize(40, 40);
    _tile->setAlignment(Qt::AlignCenter);
    head->addWidget(_tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    _name = new QLabel(this);
    nameRow->addWidget(_name);
    if (level == SensitivityLevel::standard) {
        _badge = new SettingsBadge(this);
        nameRow->addWidget(_badge);
    }
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    _english = new QLabel(this);
    _english->setObjectName(QStringLiteral("englishLine"));
    _english->setStyleSheet(QStringLiteral("font-size: 11px; color: #95A5A6;"));
    names->addWidget(_english);
    head->addLayout(names, 1);
    _check = new QLabel(this);
    _check->setFixedSize(24, 24);
    _check->setAlignment(Qt::AlignCenter);
    head->addWidget(_check);
    col->addLayout(head);
    _desc = new QLabel(this);
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    retranslate();
}

QString SensitivityOptionCard::nameText() const { return _name->text(); }

void SensitivityOptionCard::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    refresh();
}

void SensitivityOptionCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(_level);
    QWidget::mouseReleaseEvent(event);
}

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
    refresh();
}

void SensitivityOptionCard::refresh() {
    const QColor tone = _selected ? kDark : kGrey;
    setStyleSheet(QStringLiteral("#%1 { background: white; border: %2px solid %3; border-radius: 12px; }")
                      .arg(objectName(), _selected ? QStringLiteral("2") : QStringLiteral("1"),
                           _selected ? kDark.name() : QStringLiteral("#E1E5EA")));
    _tile->setPixmap(iconPixmap(_icon, tone, 22));
    _tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(_selected ? QStringLiteral("#E9ECEF") : QStringLiteral("#F5F6FA")));
    _name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(tone.name()));
    if (_selected) {
        _check->setPixmap(iconPixmap(IconName::Check, Qt::white, 16));
        _check->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(kDark.name()));
    } else {
        _check->setPixmap(QPixmap());
        _check->setStyleSheet(QStringLiteral("background: white; border: 2px solid #CED4DA; border-radius: 12px;"));
    }
    if (_badge)
        _badge->setBadge(_selected ? SettingsBadge::Tone::defaultGreen : SettingsBadge::Tone::plainGrey,
                         tk::kelvarrSensitivityDefault(texts()));
}
