/*
 * Draws a selectable tile and reports taps on it. Two flags, selected and available, decide its
 * look: restyle() applies them to the mark and the labels, and paintEvent() reads them again for
 * the frame. A tap does not change the selection; it is emitted, and the owner answers with
 * setSelected().
 */
#include "settings/apn/ui/ApnOptionTile.h"

#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"
#include "core/ui/Notices.h"
#include "core/ui/OutsideLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ApnOptionTile::ApnOptionTile(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    _mark = new QLabel(this);
    _mark->setFixedSize(22, 22);
    row->addWidget(_mark, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Either may be an APN from the vehicle.
    _title = new OutsideLabel(this);
    _title->setObjectName(QStringLiteral("tileTitle"));
    _subtitle = new OutsideLabel(this);
    _subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    // Needs the mark and both labels to exist. The setters return early on an unchanged value, so
    // a new tile would otherwise have no mark until a flag changed.
    restyle();
}

void ApnOptionTile::setTexts(const QString& title, const QString& subtitle) {
    _title->setOutsideText(title);
    _subtitle->setOutsideText(subtitle);
    // An empty subtitle is hidden so that it leaves no blank line under the title.
    _subtitle->setVisible(!subtitle.isEmpty());
}

void ApnOptionTile::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    restyle();
}

// This is a flag of the tile's own and not setEnabled(), because a disabled widget gets no mouse
// events and the hint could not be shown.
void ApnOptionTile::setAvailable(bool available) {
    if (_available == available) return;
    _available = available;
    restyle();
}

QString ApnOptionTile::title() const { return _title->text(); }
QString ApnOptionTile::subtitle() const { return _subtitle->text(); }

void ApnOptionTile::restyle() {
    const QColor grey = QColor::fromRgba(appcolors::hint);
    const QColor accent = QColor::fromRgba(appcolors::accentGreen);
    // Being unavailable wins over being selected: a tile with both keeps the filled mark, but in
    // grey.
    const QColor mark = !_available ? grey : _selected ? accent : QColor::fromRgba(appcolors::secondaryText);
    _mark->setPixmap(iconPixmap(_selected ? IconName::RadioOn : IconName::RadioOff, mark, 22));
    _title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;")
                              .arg(_available ? QColor::fromRgba(appcolors::bodyText).name() : grey.name()));
    _subtitle->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;")
                                 .arg(_available ? QColor::fromRgba(appcolors::secondaryText).name() : grey.name()));
    // The frame is drawn from the same flags, so it has to be repainted along with the labels.
    update();
}

void ApnOptionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = _selected && _available;
    const QColor border = on ? QColor::fromRgba(appcolors::accentGreen) : QColor::fromRgba(appcolors::border);
    p.setPen(QPen(border, on ? 2 : 1));
    // Grey page background when unavailable, a faint green when chosen (alpha 0x12 is 18 of 255,
    // about 7%), and the plain surface otherwise.
    p.setBrush(!_available ? QColor::fromRgba(appcolors::pageBackground)
                           : on ? QColor(0x00, 0xB8, 0x94, 0x12) : QColor::fromRgba(appcolors::surface));
    // A pen is centred on its path, so the 2 pixel border reaches 1 pixel outwards; the inset of 1
    // keeps it from being clipped. A 100 by 50 tile gets a 98 by 48 frame.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

void ApnOptionTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // An unavailable tile without a hint ignores the tap.
    if (_available) emit tapped();
    else if (!_hint.isEmpty()) showWarningToast(this, _hint);
}
