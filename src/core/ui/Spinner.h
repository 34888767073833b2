#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress circle.
class Spinner : public QWidget {
public:
    explicit Spinner(QColor color, int size = 16, QWidget* parent = nullptr);
    // Where the arc starts, in degrees; it moves on while the spinner shows.
    int angle() const { return _angle; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor _color;
    QTimer _timer;
    int _angle = 0;
};
