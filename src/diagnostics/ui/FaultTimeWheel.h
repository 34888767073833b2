#pragma once

#include <QStringList>
#include <QWidget>

// One wheel of the fault date and time sheets: a column of items that turns
// by dragging, the mouse wheel or the arrow keys and always comes to rest on
// a whole item. The item in the middle is the selection, bold and dark slate.
class FaultTimeWheel : public QWidget {
    Q_OBJECT
public:
    static constexpr int itemHeight = 48;
    static constexpr int visibleItems = 5;

    explicit FaultTimeWheel(QWidget* parent = nullptr);

    // Keeps the index where it can, else the last item.
    void setItems(const QStringList& items);
    const QStringList& items() const { return _items; }
    int currentIndex() const { return _index; }
    // Jumps without announcing it.
    void setCurrentIndex(int index);
    int scrollOffset() const { return _offset; }

    QSize sizeHint() const override;

signals:
    // The technician turned the wheel to index.
    void turned(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void turnTo(int index);
    void followOffset(int offset);

    QStringList _items;
    int _index = 0;
    int _offset = 0;
    int _pressY = 0;
    int _pressOffset = 0;
    bool _dragging = false;
    int _wheelRest = 0;
};
