#pragma once

#include "core/StateNotifier.h"
#include "settings/wifi/NetworkConfigPageState.h"

#include <QWidget>

class OutsideLabel;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Spinner;
class WifiNetworkRow;

// The device screen's Wi-Fi tab, made with the vehicle's adb serial: the tips,
// whether the vehicle is on Wi-Fi and on which network, and the networks it
// sees. After its first frame it reads the saved networks, then scans.
class NetworkConfigPage : public QWidget, public NetworkConfigPrompts {
    Q_OBJECT
public:
    explicit NetworkConfigPage(QString serial, QWidget* parent = nullptr);
    ~NetworkConfigPage() override;
    const QString& serial() const { return _serial; }
    NetworkConfigPageState& state() { return *_state; }
    // The network rows, in list order.
    const QList<WifiNetworkRow*>& rows() const { return _rows; }

    // NetworkConfigPrompts
    QCoro::Task<std::optional<QString>> askPassword(QString ssid) override;
    QCoro::Task<std::optional<std::pair<QString, QString>>> askManualNetwork() override;
    QCoro::Task<bool> confirmDelete(QString ssid) override;
    void showSuccess(QString text) override;
    void showError(QString text) override;

private:
    QWidget* buildTips();
    QWidget* buildConnectionCard();
    QWidget* buildNetworks();
    QWidget* buildEmptyLine();
    void refresh();
    void refreshList();
    // Puts the rows in the order of networks, reusing a network's row.
    void relist(const QList<WifiNetwork>& networks);
    void retranslate();
    void start(const char* what, QCoro::Task<void> task);

    QString _serial;
    NetworkConfigPageState* _state = nullptr;
    struct Texts {
        QLabel* tipsTitle = nullptr;
        QLabel* tip1 = nullptr;
        QLabel* tip2 = nullptr;
        QLabel* tip3 = nullptr;
        QLabel* tip3Router = nullptr;
        QLabel* tip3Ios = nullptr;
        QLabel* tip3Android = nullptr;
        QLabel* otherNetworks = nullptr;
        QLabel* manual = nullptr;
    } _texts;
    QLabel* _mark = nullptr;
    OutsideLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QToolButton* _refresh = nullptr;
    Spinner* _refreshSpinner = nullptr;
    QToolButton* _remove = nullptr;
    Spinner* _removeSpinner = nullptr;
    QToolButton* _scan = nullptr;
    Spinner* _scanSpinner = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listRows = nullptr;
    QList<WifiNetwork> _listed;
    QList<WifiNetworkRow*> _rows;
    QWidget* _emptyLine = nullptr;
    Spinner* _emptySpinner = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _manualRow = nullptr;
    QLabel* _manualIcon = nullptr;
    QLabel* _manualChevron = nullptr;
    Subscription _trSub;
    Subscription _linkSub;
    Subscription _detailSub;
};
