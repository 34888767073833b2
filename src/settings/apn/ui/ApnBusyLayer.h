#pragma once

#include <QWidget>

// While a change runs: a translucent dark layer over its parent with a
// centred progress circle; it takes every press and key so the controls
// under it stay untouched.
class ApnBusyLayer : public QWidget {
    Q_OBJECT
public:
    explicit ApnBusyLayer(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool) override { return true; }
};
