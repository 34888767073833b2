/*
 * Answers the fault diagnosis POST of a SimCloud and stores what was sent. A namespace-scope
 * extension calls of() for each new cloud, and the constructor routes the POST to handle(). A
 * request must pass the token check and then the signature check before it becomes a record, so
 * refused requests leave no trace in records().
 */
#include "SimFaultDiagnosis.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {
SimReply reply(int status, const Json& body) { return SimReply::json(json::dump(body), status); }

// The standalone sim_cloud shows each record as it comes in.
bool printing() {
    return QCoreApplication::instance() &&
           QFileInfo(QCoreApplication::applicationFilePath()).fileName() == QLatin1String("sim_cloud");
}

const SimCloudExtension kExtension([](SimCloud& cloud) { SimFaultDiagnosis::of(cloud); });
} // namespace

// The instance is a direct child of the cloud, so the cloud owns it and later calls find the same
// object.
SimFaultDiagnosis& SimFaultDiagnosis::of(SimCloud& cloud) {
    if (auto* found = cloud.findChild<SimFaultDiagnosis*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
    return *new SimFaultDiagnosis(cloud);
}

SimFaultDiagnosis::SimFaultDiagnosis(SimCloud& cloud) : QObject(&cloud) {
    SimCloud* c = &cloud;
    cloud.addHandler("POST", QLatin1String(path), [this, c](const SimRequest& r) { return handle(*c, r); });
}

SimReply SimFaultDiagnosis::handle(SimCloud& cloud, const SimRequest& r) {
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return reply(401, Json{{"detail", "unauthorized"}});
    const SimCloud::SignatureKey key = cloud.signatureOf(r);
    if (key == SimCloud::SignatureKey::none) return reply(400, Json{{"code", 40001}, {"msg", "signature mismatch"}});
    Record rec;
    rec.body = r.body;
    // A body that is not JSON is still stored and answered with 200.
    rec.record = json::tryParse(r.body).value_or(Json());
    rec.key = key;
    rec.headerNames = r.headerNames();
    _records.append(rec);
    if (printing()) {
        QTextStream out(stdout);
        out << "Fault diagnosis: " << QString::fromUtf8(r.body) << "\n";
        out.flush();
    }
    // Emitted after the append, so a listener can already read records() at this index; the first
    // record gives 0.
    emit recordReceived(int(_records.size()) - 1);
    return reply(200, Json{{"code", 0}, {"msg", "ok"}});
}
