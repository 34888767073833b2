#pragma once

#include "SimCloud.h"
#include "core/Json.h"

#include <QList>
#include <QObject>

// The dealer host's "POST /api/v1/app/fault-diagnosis": a valid Bearer token
// and the signature over the raw body; every record is kept as it came
// (answered {"code":0,"msg":"ok"}) and sim_cloud prints each. Faults through
// SimCloud::scriptReply and holdNext.
class SimFaultDiagnosis : public QObject {
    Q_OBJECT
public:
    static constexpr const char* path = "/api/v1/app/fault-diagnosis";

    struct Record {
        QByteArray body; // exactly as received
        Json record;     // the decoded body, null when it is not JSON
        SimCloud::SignatureKey key = SimCloud::SignatureKey::none;
        QList<QByteArray> headerNames;
    };

    // The records of this cloud (made with it).
    static SimFaultDiagnosis& of(SimCloud& cloud);
    const QList<Record>& records() const { return _records; }
    void clear() { _records.clear(); }

signals:
    void recordReceived(int index);

private:
    explicit SimFaultDiagnosis(SimCloud& cloud);
    SimReply handle(SimCloud& cloud, const SimRequest& request);
    QList<Record> _records;
};
