/*
 * Supplies the pieces of a parameter tab: a reading view, a setting card and a label that trims
 * itself to a number of lines. The first two do not follow language changes themselves; their
 * owner calls retranslate or setTexts. The label keeps the uncut text in _full and cuts from it
 * again at each new text or width, so text hidden in a narrow window returns in a wide one.
 */
#include "settings/common/ui/ParamTabViews.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Spinner.h"
#include "settings/common/ui/SettingsBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

ParamReadingView::ParamReadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paramReading"));
    auto* col = new QVBoxLayout(this);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(new Spinner(QColor::fromRgba(appcolors::primary), 36, this), 0, Qt::AlignHCenter);
    _text = appwidgets::plainLabel(this);
    _text->setObjectName(QStringLiteral("readingText"));
    _text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_text, 0, Qt::AlignHCenter);
    col->addStretch(1);
    retranslate();
}

void ParamReadingView::retranslate() { _text->setText(tk::paramReading(translatorProvider().state())); }

ParamSettingCard::ParamSettingCard(const QString& name, IconName icon, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground);
    // name goes into the selector, so it must be a valid identifier; the rule then applies to the
    // card alone.
    setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E6E9ED; border-radius: 12px; }").arg(name));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    auto* tile = new QLabel(this);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(icon, QColor::fromRgba(appcolors::primary), 24));
    tile->setStyleSheet(QStringLiteral("background: #EEF1F4; border-radius: 10px;"));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    _title = appwidgets::plainLabel(this);
    _title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()));
    _badge = new SettingsBadge(this);
    _adjust = new QPushButton(this);
    _adjust->setObjectName(QStringLiteral("adjustButton"));
    _adjust->setProperty("look", "text");
    _adjust->setLayoutDirection(Qt::RightToLeft); // the small arrow after the label
    _adjust->setFlat(true);
    head->addWidget(_title);
    head->addWidget(_badge);
    head->addStretch(1);
    head->addWidget(_adjust);
    col->addLayout(head);
    _desc = appwidgets::plainLabel(this);
    _desc->setObjectName(QStringLiteral("cardDescription"));
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    col->addWidget(_desc);
    row->addLayout(col, 1);
    connect(_adjust, &QPushButton::clicked, this, [this] {
        // An inactive button is only drawn grey, not disabled, so its clicks still arrive and are
        // dropped here.
        if (_active) emit adjustClicked();
    });
    refreshAdjust();
}

void ParamSettingCard::setTexts(const QString& title, const QString& description, const QString& adjust) {
    _title->setText(title);
    _desc->setText(description);
    appwidgets::setButtonText(_adjust, adjust);
}

QString ParamSettingCard::descriptionText() const { return _desc->text(); }

void ParamSettingCard::setAdjustActive(bool active) {
    _active = active;
    refreshAdjust();
}

void ParamSettingCard::refreshAdjust() {
    const QColor c = _active ? QColor(0x2D, 0x34, 0x36) : QColor(0xB2, 0xBE, 0xC3);
    _adjust->setIcon(appIcon(IconName::ChevronRight, c, 16));
    _adjust->setCursor(_active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _adjust->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; background: transparent; padding: 4px 6px; }")
                               .arg(c.name()));
}

// lines must be at least 1, because fit reads starts[_lines - 1].
LineLimitedLabel::LineLimitedLabel(int lines, QWidget* parent) : QLabel(parent), _lines(lines) {
    setWordWrap(true);
    appwidgets::keepPlain(this);
}

void LineLimitedLabel::setFullText(const QString& text) {
    _full = text;
    setText(text);
    // Before the first layout this width may not be the final one; resizeEvent then cuts again.
    fit(width());
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit(event->size().width());
}

// Breaks the full text into lines at the given width and notes where each begins. With _lines 2
// and starts 0, 18 and 35 there are three lines, so the first 18 characters stay as they are and
// everything from 18 on is elided into one line.
void LineLimitedLabel::fit(int width) {
    if (width <= 0) return;
    QTextLayout layout(_full, font());
    layout.beginLayout();
    QList<int> starts;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    QString shown = _full;
    if (starts.size() > _lines) {
        const int last = starts[_lines - 1];
        // simplified() turns line breaks in the remainder into spaces, so it can stand on a single
        // line. The 2 pixels held back keep the ellipsis from wrapping onto a further line.
        shown = _full.left(last) + fontMetrics().elidedText(_full.mid(last).simplified(), Qt::ElideRight, width - 2);
    }
    // A new text can trigger another layout pass and with it another resizeEvent, so unchanged
    // text is not set again.
    if (shown != text()) setText(shown);
}
