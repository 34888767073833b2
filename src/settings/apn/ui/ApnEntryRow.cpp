/*
 * Lays out one row of the APN list and turns clicks on its three areas into signals. The
 * constructor builds the fixed parts, and setEntry() fills in whatever depends on the entry, so a
 * row is blank until its first call and can be filled again later. The signals carry no data; a
 * receiver reads entry() to learn which one is meant.
 */
#include "settings/apn/ui/ApnEntryRow.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString colour(QRgb rgb) { return QColor::fromRgba(rgb).name(); }


// The text part of an entry's row: a release on it counts as a tap.
class RowText : public QWidget {
public:
    // A plain callback, because this class has no Q_OBJECT and so cannot declare a signal. It may
    // be empty, which the release handler checks.
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The rect() test therefore drops a press that was dragged off the text.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
};
} // namespace

// The button belongs to the parent and comes without an icon, which the caller sets.
QPushButton* ApnEntryRow::iconButton(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(36, 36);
    return b;
}

ApnEntryRow::ApnEntryRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("apnRow"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so. The #apnRow selector below keeps that background off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#apnRow { background: %1; border-radius: 10px; }").arg(colour(appcolors::pageBackground)));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 10, 8, 10);
    line->setSpacing(6);
    auto* text = new RowText(this);
    text->setCursor(Qt::PointingHandCursor);
    auto* tc = new QVBoxLayout(text);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    _name = appwidgets::plainLabel(QString(), QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(colour(appcolors::bodyText)), text);
    _name->setObjectName(QStringLiteral("apnRowName"));
    top->addWidget(_name);
    _use = appwidgets::plainLabel(QString(), QString(), text);
    _use->setObjectName(QStringLiteral("apnRowUse"));
    top->addWidget(_use);
    top->addStretch(1);
    tc->addLayout(top);
    _apn = appwidgets::outsideLabel(QString(), QStringLiteral("font-size: 13px; color: %1;").arg(colour(appcolors::secondaryText)), text);
    _apn->setObjectName(QStringLiteral("apnRowApn"));
    tc->addWidget(_apn);
    line->addWidget(text, 1);
    // Capturing this holds, because the text part is a child of the row and goes with it.
    text->onTap = [this] { emit tapped(); };

    _edit = iconButton(QStringLiteral("apnRowEdit"), this);
    line->addWidget(_edit);
    _delete = iconButton(QStringLiteral("apnRowDelete"), this);
    _delete->setIcon(appIcon(IconName::Delete, QColor::fromRgba(appcolors::error), 20));
    line->addWidget(_delete);
    connect(_edit, &QPushButton::clicked, this, &ApnEntryRow::editClicked);
    connect(_delete, &QPushButton::clicked, this, &ApnEntryRow::deleteClicked);
}

// Rewrites every part that depends on its arguments, so nothing remains from an earlier entry. The
// position is printed as given: 3 becomes "APN_3".
void ApnEntryRow::setEntry(const ApnEntry& entry, int position, bool inUse, const Translator& t) {
    _entry = entry;
    _name->setText(QStringLiteral("APN_") + QString::number(position));
    _use->setText(inUse ? tk::apnCurrentUsing(t) : tk::apnNotUsed(t));
    appwidgets::restyle(_use, inUse ? QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(colour(appcolors::green))
                                    : QStringLiteral("font-size: 12px; color: %1;").arg(colour(appcolors::hint)));
    _apn->setOutsideText(entry.apn);
    // The entry in use cannot be edited: a lighter icon says so.
    _edit->setIcon(appIcon(IconName::Edit, QColor::fromRgba(inUse ? appcolors::hint : appcolors::secondary), 20));
    // The button stays enabled for the entry in use, so editClicked() is still emitted and the
    // receiver has to deal with that case.
    _edit->setToolTip(inUse ? tk::apnEditActiveContent(t) : tk::apnEdit(t));
    _delete->setToolTip(tk::apnDelete(t));
}
