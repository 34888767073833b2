/*
 * Checks, answers and records the parameter changes posted to a simulated cloud. A file-scope
 * extension hands a cloud to of(), and the constructor behind it registers the POST route. A
 * request then passes the token, signature and body checks in that order; the first that fails
 * decides the error status, and nothing is stored. A request that passes them is decoded, appended
 * to the records and announced by a signal before its reply is returned. The object is a child of
 * its cloud, so the records end with that cloud.
 */
#include "SimParameterChanges.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {
SimReply reply(int status, const Json& body) { return SimReply::json(json::dump(body), status); }

// The standalone sim_cloud shows each record as it comes in.
bool printing() {
    // The file path is known only once an application object exists, so the instance is tested
    // first.
    return QCoreApplication::instance() &&
           QFileInfo(QCoreApplication::applicationFilePath()).fileName() == QLatin1String("sim_cloud");
}

const SimCloudExtension kExtension([](SimCloud& cloud) { SimParameterChanges::of(cloud); });
} // namespace

SimParameterChanges& SimParameterChanges::of(SimCloud& cloud) {
    // An empty name matches any object name, so the type alone decides. Finding the existing child
    // keeps the route from being registered twice on one cloud.
    if (auto* found = cloud.findChild<SimParameterChanges*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
    return *new SimParameterChanges(cloud);
}

SimParameterChanges::SimParameterChanges(SimCloud& cloud) : QObject(&cloud) {
    SimCloud* c = &cloud;
    cloud.addHandler("POST", QLatin1String(path), [this, c](const SimRequest& r) { return handle(*c, r); });
}

QString SimParameterChanges::problemWith(const QByteArray& body) {
    const std::optional<Json> parsed = json::tryParse(body);
    if (!parsed || !parsed->is_object()) return QStringLiteral("body is not a JSON object");
    // The body must equal its own re-serialised form byte for byte, so whitespace that parsing
    // drops is noticed here.
    if (json::dump(*parsed) != body) return QStringLiteral("body is not compact JSON");
    static const std::vector<std::string> order = {"vehicle_sn", "driving_mode", "old_value", "new_value"};
    std::vector<std::string> keys;
    for (const auto& [k, v] : parsed->items()) keys.push_back(k);
    // One comparison covers names, count and order, so a missing, extra or swapped key is refused.
    // The lookups below go through a const reference, which cannot insert a missing key, and rely
    // on this check.
    if (keys != order) return QStringLiteral("keys are not vehicle_sn, driving_mode, old_value, new_value");
    const Json& r = *parsed;
    if (!r["vehicle_sn"].is_string() || r["vehicle_sn"].get<std::string>().empty())
        return QStringLiteral("vehicle_sn is not a text");
    // A mode that is not a string becomes "" and is refused by the same test as an unknown mode.
    const std::string mode = r["driving_mode"].is_string() ? r["driving_mode"].get<std::string>() : "";
    if (mode != "comfort" && mode != "sport") return QStringLiteral("driving_mode is not comfort or sport");
    for (const char* key : {"old_value", "new_value"}) {
        const Json& v = r[key];
        // Null passes for old_value alone; a null new_value falls through to the string check and
        // is refused.
        if (v.is_null() && std::string(key) == "old_value") continue;
        if (!v.is_string()) return QString::fromLatin1(key) + QStringLiteral(" is not a string");
        const std::optional<Json> inner = json::tryParse(QByteArray::fromStdString(v.get<std::string>()));
        if (!inner || !inner->is_object()) return QString::fromLatin1(key) + QStringLiteral(" does not hold a record");
    }
    return {};
}

SimReply SimParameterChanges::handle(SimCloud& cloud, const SimRequest& r) {
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return reply(401, Json{{"detail", "unauthorized"}});
    const SimCloud::SignatureKey key = cloud.signatureOf(r);
    if (key == SimCloud::SignatureKey::none) return reply(400, Json{{"code", 40001}, {"msg", "signature mismatch"}});
    if (const QString problem = problemWith(r.body); !problem.isEmpty())
        return reply(422, Json{{"code", 422}, {"msg", problem.toStdString()}});
    Record rec;
    rec.body = r.body;
    rec.record = json::parse(r.body);
    // problemWith has already parsed the body and the strings inside it, so these parses meet
    // known good text. A null old_value stays a null Json.
    rec.oldValue = rec.record["old_value"].is_null()
                       ? Json()
                       : json::parse(QByteArray::fromStdString(rec.record["old_value"].get<std::string>()));
    rec.newValue = json::parse(QByteArray::fromStdString(rec.record["new_value"].get<std::string>()));
    rec.key = key;
    rec.headerNames = r.headerNames();
    _records.append(rec);
    if (printing()) {
        QTextStream out(stdout);
        out << "Parameter change: " << QString::fromUtf8(r.body) << "\n";
        out.flush();
    }
    // Emitted after the append, so the index is valid in a slot: the first record gives size 1 and
    // index 0.
    emit recordReceived(int(_records.size()) - 1);
    return reply(200, Json{{"code", 0}, {"msg", "success"}});
}
