#pragma once

#include <QWidget>

// The signal mark at the start of a network row: the Wi-Fi icon on a small
// circle, darker for a stronger signal, or the Wi-Fi-off icon in light grey
// for a network the vehicle cannot join.
class WifiSignalIcon : public QWidget {
    Q_OBJECT
public:
    WifiSignalIcon(int level, bool disabled, QWidget* parent = nullptr);
    void setSignal(int level, bool disabled);
    int level() const { return _level; }
    bool disabled() const { return _disabled; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _level = 0;
    bool _disabled = false;
};
