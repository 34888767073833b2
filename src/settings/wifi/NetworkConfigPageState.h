#pragma once

#include "core/StateNotifier.h"
#include "settings/wifi/WifiNetwork.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// What the Wi-Fi tab asks the technician and shows, answered by its dialogs
// (or a test's script).
class NetworkConfigPrompts {
public:
    virtual ~NetworkConfigPrompts() = default;
    // The password as typed (possibly empty); none when the dialog was left.
    virtual QCoro::Task<std::optional<QString>> askPassword(QString ssid) = 0;
    // (trimmed SSID, password as typed); none when the dialog was left.
    virtual QCoro::Task<std::optional<std::pair<QString, QString>>> askManualNetwork() = 0;
    virtual QCoro::Task<bool> confirmDelete(QString ssid) = 0;
    virtual void showSuccess(QString text) = 0;
    virtual void showError(QString text) = 0;
};

// The waits of the tab (tests shorten them).
struct NetworkConfigTimings {
    // How long a join or removal waits for the vehicle's network type.
    std::chrono::milliseconds networkWait{8000};
    // Between two looks at the vehicle during that wait.
    std::chrono::milliseconds pollPause{600};
    // Before an empty scan after a removal is repeated.
    std::chrono::milliseconds emptyScanRetry{3000};
};

// The state and steps of the Wi-Fi tab: scan, the saved networks' connected
// SSID, join and removal. Owned by the tab; a step whose tab went away stops
// touching the state and shows nothing.
class NetworkConfigPageState : public NotifierBase {
    Q_OBJECT
public:
    NetworkConfigPageState(QString serial, NetworkConfigPrompts& prompts, QObject* parent = nullptr);

    static NetworkConfigTimings& timings();

    const QString& serial() const { return _serial; }
    const QList<WifiNetwork>& networks() const { return _networks; }
    bool isScanning() const { return _isScanning; }
    const std::optional<QString>& busySsid() const { return _busySsid; }
    bool isConfiguring() const { return _isConfiguring; }
    const std::optional<QString>& connectedSsid() const { return _connectedSsid; }
    bool isLoadingSaved() const { return _isLoadingSaved; }

    static bool isUsable(const WifiNetwork& network) { return network.isUsable(); }
    // A tap on the row would start a join.
    bool isJoinable(const WifiNetwork& network) const;
    // The vehicle's pushed status reports Wi-Fi (type 1 or 3).
    bool reportsWifi() const;
    // The vehicle has pushed a status that the tab's detail holds.
    bool hasStatus() const;
    static bool linkConnected();

    // The saved networks, then a scan (not awaited).
    QCoro::Task<void> start();
    QCoro::Task<void> scan(bool retryOnEmpty = false);
    QCoro::Task<void> loadSaved();
    QCoro::Task<void> connect(QString ssid, bool skipPassword);
    QCoro::Task<void> connectManually();
    QCoro::Task<void> deleteSaved(QString ssid);
    QCoro::Task<void> waitForNetworkType(std::function<bool(qint64)> predicate);

private:
    // password none: asked in the join dialog.
    QCoro::Task<void> join(QString ssid, std::optional<QString> password);
    // Joining from Wi-Fi: true once the vehicle, after the command, has been
    // seen off ssid (elsewhere: it already was) and then the saved networks
    // name ssid as connected; false at the wait's end.
    QCoro::Task<bool> waitForRejoin(QString ssid, bool elsewhere);
    // The network type of the last pushed status; fallback without one.
    qint64 networkType(qint64 fallback) const;
    void setBusy(std::optional<QString> ssid);

    QString _serial;
    NetworkConfigPrompts& _prompts;
    QList<WifiNetwork> _networks;
    bool _isScanning = false;
    std::optional<QString> _busySsid;
    bool _isConfiguring = false;
    std::optional<QString> _connectedSsid;
    bool _isLoadingSaved = false;
};
