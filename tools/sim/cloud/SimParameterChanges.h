#pragma once

#include "SimCloud.h"
#include "core/Json.h"

#include <QList>
#include <QObject>

// The dealer host's "POST /api/v1/app/parameter-changes": a valid Bearer
// token, the signature over the raw body, a compact body with "vehicle_sn",
// "driving_mode", "old_value" (a string or null) and "new_value" (a string
// holding a JSON object) in this order. Every SimCloud serves it; the records
// it took are kept per cloud, and sim_cloud prints each. Faults through
// SimCloud::scriptReply.
class SimParameterChanges : public QObject {
    Q_OBJECT
public:
    static constexpr const char* path = "/api/v1/app/parameter-changes";

    struct Record {
        QByteArray body;            // exactly as received
        Json record;                // the decoded body
        Json oldValue;              // "old_value" decoded, null when null
        Json newValue;              // "new_value" decoded
        SimCloud::SignatureKey key = SimCloud::SignatureKey::none;
        QList<QByteArray> headerNames;
    };

    // The records of this cloud (made with it).
    static SimParameterChanges& of(SimCloud& cloud);
    const QList<Record>& records() const { return _records; }
    void clear() { _records.clear(); }

    // Why a body is refused; empty when it is well formed.
    static QString problemWith(const QByteArray& body);

signals:
    void recordReceived(int index);

private:
    explicit SimParameterChanges(SimCloud& cloud);
    SimReply handle(SimCloud& cloud, const SimRequest& request);
    QList<Record> _records;
};
