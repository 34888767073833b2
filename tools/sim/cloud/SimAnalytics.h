#pragma once

#include "SimCloud.h"
#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The regional analytics endpoint "/region/<CODE>/tapi/v1/dapp/event" of the
// simulated cloud. It opens each upload the way the analytics service does
// (Base64, 16-byte IV, AES-256-CBC with the upload key, gunzip, JSON) and keeps
// the batch for the test. Every SimCloud serves the endpoint with 200; a
// SimAnalytics attached to one records the uploads and answers as told.
class SimAnalytics : public QObject {
    Q_OBJECT
public:
    static constexpr const char* subPath = "/tapi/v1/dapp/event";

    struct Upload {
        QString region;          // the code of the base the upload came to
        int status = 0;          // what was answered (0: no answer)
        QByteArray contentType;
        bool hadAuthorization = false;
        QByteArray body;         // the payload text as received
        std::optional<Json> batch; // none when the payload did not open
        QString error;           // why it did not open
    };

    explicit SimAnalytics(SimCloud& cloud, QByteArray key = {}, QObject* parent = nullptr);
    ~SimAnalytics() override;

    // Opens a payload; throws std::runtime_error saying which step failed.
    static Json openPayload(const QByteArray& body, const QByteArray& key);

    // The answer for uploads that opened: a status (200 default), after a delay.
    void setStatus(int status) { _status = status; }
    void setDelayMs(int ms) { _delayMs = ms; }
    // One-shot statuses, consumed in order before the standing one.
    void scriptStatuses(const QList<int>& statuses) { _scripted += statuses; }
    // Keep each answer back until SimCloud::releaseHeld().
    void setHoldReplies(bool hold) { _hold = hold; }
    // Close each connection without any answer.
    void setDropConnections(bool drop) { _drop = drop; }

    const QList<Upload>& uploads() const { return _uploads; }
    void clear() { _uploads.clear(); }

signals:
    void uploadReceived(int index);

private:
    SimReply handle(const SimRequest& request);

    QPointer<SimCloud> _cloud;
    QByteArray _key;
    int _status = 200;
    int _delayMs = 0;
    bool _drop = false;
    bool _hold = false;
    QList<int> _scripted;
    QList<Upload> _uploads;
};
