#pragma once

#include "settings/wifi/WifiNetwork.h"

#include <QPushButton>

class OutsideLabel;
class QLabel;
class Spinner;
class WifiSignalIcon;

// One network of the Wi-Fi tab's list: the signal mark, the SSID (plain
// text), the 5 GHz hint, the lock, and a spinner or chevron at the end. A
// row lives as long as its network is listed; every change of its network
// or of the tab's state is shown in place, so a press that spans a status
// push still ends in a tap.
class WifiNetworkRow : public QPushButton {
    Q_OBJECT
public:
    explicit WifiNetworkRow(QWidget* parent = nullptr);

    // The look of a whole-row button, shared with the manual connect row.
    static void applyRowLook(QPushButton* button);

    void setNetwork(const WifiNetwork& network, bool busy, bool joinable, const QString& fiveGhzHint);
    // The divider above it; the first row has none.
    void setFirst(bool first);
    const QString& ssid() const { return _network.ssid; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WifiNetwork _network;
    bool _first = true;
    WifiSignalIcon* _signal = nullptr;
    OutsideLabel* _ssid = nullptr;
    QLabel* _fiveGhz = nullptr;
    QLabel* _lock = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _chevron = nullptr;
};
