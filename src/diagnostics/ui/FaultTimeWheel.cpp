/*
 * Draws a column of items that slides behind a fixed band and keeps two positions: _index, the
 * selected item, and _offset, the scroll in pixels. Dragging moves _offset and derives _index from
 * it, while the other inputs set _index and derive _offset. Input that changes the selection emits
 * turned; setCurrentIndex() stays silent, so a listener may call it from its handler.
 */
#include "diagnostics/ui/FaultTimeWheel.h"

#include "core/ui/AppTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

FaultTimeWheel::FaultTimeWheel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setMinimumHeight(itemHeight * visibleItems);
}

QSize FaultTimeWheel::sizeHint() const { return {80, itemHeight * visibleItems}; }

void FaultTimeWheel::setItems(const QStringList& items) {
    _items = items;
    setCurrentIndex(std::min(_index, std::max(0, int(items.size()) - 1)));
}

void FaultTimeWheel::setCurrentIndex(int index) {
    // With no items the upper bound is max(0, -1) = 0, so the index rests at 0.
    _index = std::clamp(index, 0, std::max(0, int(_items.size()) - 1));
    _offset = _index * itemHeight;
    update();
}

void FaultTimeWheel::turnTo(int index) {
    index = std::clamp(index, 0, std::max(0, int(_items.size()) - 1));
    const bool moved = index != _index;
    setCurrentIndex(index);
    if (moved) emit turned(index);
}

// While dragging the selection follows the item nearest the middle.
void FaultTimeWheel::followOffset(int offset) {
    const int last = std::max(0, int(_items.size()) - 1);
    _offset = std::clamp(offset, 0, last * itemHeight);
    // Adding half an item rounds to the nearest: offset 71 gives index 1 and offset 72 gives index
    // 2.
    const int nearest = (_offset + itemHeight / 2) / itemHeight;
    if (nearest != _index) {
        _index = nearest;
        emit turned(_index);
    }
    update();
}

void FaultTimeWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    const QColor slate = QColor::fromRgba(appcolors::primary);
    p.fillRect(QRect(4, middle - itemHeight / 2, width() - 8, itemHeight), QColor(0x2C, 0x3E, 0x50, 14));
    QFont regular = font();
    regular.setPixelSize(17);
    QFont bold = regular;
    bold.setBold(true);
    bold.setPixelSize(19);
    for (int i = 0; i < _items.size(); ++i) {
        const int centre = middle + i * itemHeight - _offset;
        if (centre < -itemHeight || centre > height() + itemHeight) continue;
        const bool selected = i == _index;
        p.setFont(selected ? bold : regular);
        p.setPen(selected ? slate : QColor::fromRgba(appcolors::hint));
        p.drawText(QRect(0, centre - itemHeight / 2, width(), itemHeight), Qt::AlignCenter, _items[i]);
    }
}

void FaultTimeWheel::mousePressEvent(QMouseEvent* event) {
    _dragging = true;
    _pressY = int(event->position().y());
    _pressOffset = _offset;
    setCursor(Qt::ClosedHandCursor);
}

void FaultTimeWheel::mouseMoveEvent(QMouseEvent* event) {
    // Measured from the press, not from the last move: a listener that calls setItems() on turned
    // resets _offset, and the drag must carry on regardless.
    if (_dragging) followOffset(_pressOffset + _pressY - int(event->position().y()));
}

void FaultTimeWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (!_dragging) return;
    _dragging = false;
    setCursor(Qt::OpenHandCursor);
    const int moved = std::abs(int(event->position().y()) - _pressY);
    // Under 4 pixels between press and release counts as a tap. The 1000 rows added before the
    // division keep it from rounding towards zero above the first item; turnTo() clamps the result
    // and drops any small drag.
    if (moved < 4) {
        // A tap on an item turns the wheel to it.
        const int row = (int(event->position().y()) - height() / 2 + _offset + itemHeight / 2 + itemHeight * 1000) / itemHeight - 1000;
        turnTo(row);
        return;
    }
    setCurrentIndex(_index); // snap to the whole item
}

void FaultTimeWheel::wheelEvent(QWheelEvent* event) {
    _wheelRest += event->angleDelta().y();
    // One notch is 120. Smaller steps of a touchpad add up in _wheelRest: 150 turns one item and
    // leaves 30.
    const int steps = _wheelRest / 120;
    _wheelRest %= 120;
    if (steps != 0) turnTo(_index - steps);
    event->accept();
}

void FaultTimeWheel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) turnTo(_index - 1);
    else if (event->key() == Qt::Key_Down) turnTo(_index + 1);
    else QWidget::keyPressEvent(event);
}
