#pragma once

#include "core/Endpoints.h"
#include "core/Json.h"
#include "vehicle/DealerFrame.h"
#include "vehicle/DealerMessage.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpSocket;

// A failed dealer command or connection; what() is the text for the caller.
class DealerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// No reply within the command's time limit.
class DealerTimeoutError : public DealerError {
public:
    using DealerError::DealerError;
};

// The tool's single client of the vehicle's dealer service on the forwarded
// port: frames JSON commands, numbers them, pairs replies by number and keeps
// the last status the present link pushed. One process-wide instance
// (instance()); tests make their own with another port.
class DealerClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = defaultEndpoints().dealerPort;
        // How long a fresh connection must stay up before it counts.
        std::chrono::milliseconds settleDelay{100};
        std::chrono::milliseconds defaultTimeout{10000};
    };

    explicit DealerClient(QObject* parent = nullptr);
    explicit DealerClient(Options options, QObject* parent = nullptr);
    ~DealerClient() override;

    static DealerClient& instance();

    // Opens the link; nothing when connected already. Throws DealerError when
    // the connection cannot be made or the peer closes it at once.
    QCoro::Task<void> connect();
    // The reply, whatever its code. Throws DealerError when not connected, when
    // the frame cannot be written or the link drops first ("连接已断开"), and
    // DealerTimeoutError at the limit (default 10 s).
    QCoro::Task<DealerResponse> request(QString cmd, Json data = Json::object(),
                                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Closes the link and fails every waiting command; safe at any time.
    void disconnect();

    bool isConnected() const;
    // The last status of the present link: none before its first push, and
    // forgotten when it ends (it belongs to that vehicle).
    const std::optional<VehicleStatus>& latestStatus() const { return _latestStatus; }
    qint64 lastSequence() const { return _sequence; }
    int pendingCount() const { return int(_pending.size()); }
    const Options& options() const { return _options; }

    // Handles bytes as if the socket had received them (tests).
    void receiveForTest(const QByteArray& bytes) { onBytes(bytes); }

signals:
    // Every status push, after latestStatus was updated.
    void statusStream(const VehicleStatus& status);
    // true after each successful connect, false on each disconnect.
    void connectionStream(bool connected);

private:
    struct Pending;
    void onReadyRead();
    void onBytes(const QByteArray& bytes);
    void route(const QByteArray& payload);

    Options _options;
    QPointer<QTcpSocket> _socket;
    bool _connected = false;
    quint64 _generation = 0; // bumped on every disconnect
    qint64 _sequence = 0;
    std::map<qint64, std::shared_ptr<Pending>> _pending;
    std::optional<VehicleStatus> _latestStatus;
    DealerFrameBuffer _buffer;
    std::shared_ptr<class DealerSignal> _connecting;
};
