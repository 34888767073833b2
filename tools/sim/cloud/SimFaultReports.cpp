/*
 * Answers two calls of the simulated cloud: a GET that lists log folders and a POST that makes a
 * fault-report task. Each handler checks the request first, and a failed check ends the call with
 * an error before the script queue is touched, so scripted answers wait for the next request that
 * passes. With an empty queue the usual answer goes out without delay. Reports for a bound vehicle
 * are stored as tasks, and the progress printer later joins them with the stages and archives that
 * SimFaultLogs keeps.
 */
#include "SimFaultReports.h"

#include "SimFaultLogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

namespace {

// The lambda drops the result of of(): the call is made for its side effect, creating the object
// that registers the handlers, and the cloud owns that object.
const SimCloudExtension kExtension([](SimCloud& cloud) { SimFaultReports::of(cloud); });

// The instance is tested first because applicationFilePath() needs an application object. The file
// name must match exactly, so a test binary that links this code prints nothing.
bool printing() {
    return QCoreApplication::instance() &&
           QFileInfo(QCoreApplication::applicationFilePath()).fileName() == QLatin1String("sim_cloud");
}

SimReply reply(const Json& body, int status = 200) { return SimReply::json(json::dump(body), status); }

// Keeps the order in which the object yields its members, which checkReport() compares with the
// order it expects.
QStringList keysOf(const Json& object) {
    QStringList keys;
    for (const auto& item : object.items()) keys << QString::fromStdString(item.key());
    return keys;
}

} // namespace

// Finds the one instance of this cloud or creates it, so repeated calls share the same scripts and
// tasks. Only direct children are searched, and the new object is not lost because the constructor
// makes the cloud its parent.
SimFaultReports& SimFaultReports::of(SimCloud& cloud) {
    if (auto* found = cloud.findChild<SimFaultReports*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
    return *new SimFaultReports(cloud);
}

SimFaultReports::SimFaultReports(SimCloud& cloud) : QObject(&cloud), _cloud(cloud) {
    cloud.addHandler("GET", QLatin1String(pathsPath), [this](const SimRequest& r) { return paths(r); });
    cloud.addHandler("POST", QLatin1String(reportPath), [this](const SimRequest& r) { return report(r); });
    // The 50 ms wait lets stages and archives recorded shortly after the signal appear in the same
    // printout. Using this as the timer's context cancels a pending print when the object is
    // destroyed.
    if (printing()) {
        // Stages and archives are the log upload's; shown here under their task.
        connect(&cloud, &SimCloud::requestReceived, this,
                [this] { QTimer::singleShot(50, this, &SimFaultReports::printProgress); });
    }
}

// The elements stand in the order 12, 7, 9 while id 9 has the lowest "sort_order", so a client
// that sorts shows another order than one that keeps the list as it came.
QByteArray SimFaultReports::demoPaths() {
    return QByteArrayLiteral(
        R"([{"id":12,"name":"Planner","path":"/data/log/nav/planner","description":"Route planner traces",)"
        R"("name_translations":{"zh":"路径规划","en":"Planner","de":""},"description_translations":{"zh":"路径规划轨迹"},"sort_order":3},)"
        R"({"id":7,"name":"","path":"/data/log/nav/perception","description":null},)"
        R"({"id":9,"name":"Localization","path":"/data/log/nav/localization","description":"Pose and map matching",)"
        R"("name_translations":{"zh":"定位","en":"Localization"},"description_translations":{"en":"Pose and map matching","zh":"位姿与地图匹配"},"sort_order":1}])");
}

// Entries are used first in, first out, and each serves one request that passed its checks.
void SimFaultReports::scriptPaths(PathsAnswer answer, int delayMs) { _pathsScript.append({answer, delayMs}); }
void SimFaultReports::scriptReport(ReportAnswer answer, int delayMs) { _reportScript.append({answer, delayMs}); }

// The printing positions stay as they are: _printedUploads counts into the list of SimFaultLogs,
// which is not cleared here, and later tasks get fresh ids and so start at stage 0.
void SimFaultReports::clear() {
    _pathsScript.clear();
    _reportScript.clear();
    _tasks.clear();
    _rejections.clear();
}

// The client and rejections() get the same text, and 400 stands both in the body's "code" and in
// the HTTP status.
SimReply SimFaultReports::reject(const QString& check) {
    _rejections << check;
    return reply(Json{{"code", 400}, {"msg", check.toStdString()}}, 400);
}

// A bad token is answered with 401 and leaves no entry in rejections(); the later checks go
// through reject() and do.
SimReply SimFaultReports::paths(const SimRequest& r) {
    // A missing header becomes an empty value, which fails the prefix test. "Bearer " has 7
    // characters, so mid(7) of "Bearer abc" is "abc".
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !_cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return reply(Json{{"detail", "unauthorized"}}, 401);
    // header() returns an optional, and an empty optional is unequal to any value, so a request
    // without the header is rejected too.
    if (r.header("Accept-Encoding") != QByteArray("identity")) return reject(QStringLiteral("Accept-Encoding is not identity"));
    if (!r.body.isEmpty()) return reject(QStringLiteral("a body on a GET"));
    if (_cloud.signatureOf(r) == SimCloud::SignatureKey::none) return reject(QStringLiteral("signature mismatch"));
    const auto [answer, delay] =
        _pathsScript.isEmpty() ? QPair<PathsAnswer, int>{PathsAnswer::dataArray, 0} : _pathsScript.takeFirst();
    const QByteArray demo = demoPaths();
    SimReply out;
    switch (answer) {
    case PathsAnswer::dataArray:
    // Same body as dataArray; a slow answer differs only through the delay scripted with it.
    case PathsAnswer::slow: out = SimReply::json("{\"data\":" + demo + "}"); break;
    case PathsAnswer::dataObject: out = SimReply::json(R"({"data":{}})"); break;
    case PathsAnswer::html: out = SimReply::text("<html><body>maintenance</body></html>", 200, "text/html"); break;
    case PathsAnswer::status500: out = SimReply::json(R"({"msg":"internal error"})", 500); break;
    // This body wraps its list in "data", while the next two answers and hang send a bare array.
    case PathsAnswer::noId: out = SimReply::json(R"({"data":[{"id":1,"path":"/a"},{"id":"2","path":"/b"}]})"); break;
    case PathsAnswer::wrongTypes: out = SimReply::json(R"([{"id":1,"name":5,"path":"/a"}])"); break;
    case PathsAnswer::badTranslations:
        out = SimReply::json(R"([{"id":1,"name":"Raw","path":"/a","name_translations":["x"],)"
                             R"("description_translations":{"en":null,"zh":3},"description":"Plain"}])");
        break;
    // SimHttpServer keeps a reply with hold set in its list of held replies and sends this empty
    // array only once they are released.
    case PathsAnswer::hang: out = SimReply::json("[]"); out.hold = true; break;
    }
    // Set after the switch because each case assigns a whole new reply, which would wipe an
    // earlier delay.
    out.delayMs = delay;
    return out;
}

// "" when the request is as the cloud expects it.
QString SimFaultReports::checkReport(const SimRequest& r) const {
    // The checks run in a fixed order and the first failure is returned, so a request with several
    // problems reports one. Here the mere presence of a header counts, even with an empty value.
    if (r.header("X-Signature") || r.header("X-Timestamp")) return QStringLiteral("signature headers present");
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !_cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return QStringLiteral("Authorization missing or not a valid bearer token");
    if (r.header("Content-Type") != QByteArray("application/json")) return QStringLiteral("Content-Type is not application/json");
    if (r.header("Accept-Encoding") != QByteArray("identity")) return QStringLiteral("Accept-Encoding is not identity");
    // Lower-case names in the order they must arrive. The region is optional, but if sent it has
    // to come after these three.
    QList<QByteArray> expected{"authorization", "content-type", "accept-encoding"};
    if (const auto region = r.header("X-Vehicle-Region")) {
        if (!SimCloud::regionCodes().contains(QString::fromUtf8(*region))) return QStringLiteral("X-Vehicle-Region is not a region code");
        expected << "x-vehicle-region";
    }
    QList<QByteArray> seen;
    // Headers outside the expected list are skipped, so Host or Content-Length may stand anywhere.
    // A repeated expected header makes the list longer and fails the comparison.
    for (const QByteArray& name : r.headerNames()) {
        const QByteArray lower = name.toLower();
        if (expected.contains(lower)) seen << lower;
    }
    if (seen != expected) return QStringLiteral("headers out of order: ") + QString::fromLatin1(seen.join(", "));
    QStringList queryKeys;
    for (const auto& [k, v] : r.query) queryKeys << k;
    // Comparing whole lists demands exactly these three keys in this order; an extra or repeated
    // key fails. Only "pf" has a fixed value, "uid" and "ptn" may hold anything.
    if (queryKeys != QStringList{"pf", "uid", "ptn"} || r.queryValue(QStringLiteral("pf")) != QStringLiteral("dpcs"))
        return QStringLiteral("query is not pf, uid, ptn: ") + QString::fromLatin1(r.rawQuery);
    const std::optional<Json> body = json::tryParse(r.body);
    if (!body || !body->is_object()) return QStringLiteral("body is not a JSON object");
    const Json& b = *body;
    QStringList order{"trevim_sn", "fault_desc", "fault_start_time", "fault_images", "fault_videos",
                      "log_before_time", "uapp_log_enable", "trevim_log_enable"};
    // contains() guards the lookup because b is const and a missing member cannot be added by
    // reading it.
    const bool deviceLogs = b.contains("trevim_log_enable") && b["trevim_log_enable"] == 1;
    // The ninth member depends on the flag: with 1 it must close the body, with 0 its presence
    // makes the order check fail.
    if (deviceLogs) order << QStringLiteral("trevim_log_types");
    // Equal lists also prove that each member exists, which the lookups below rely on.
    if (keysOf(b) != order) return QStringLiteral("body members out of order: ") + keysOf(b).join(QStringLiteral(", "));
    // Both attachment lists must be empty and "uapp_log_enable" must be 1; "trevim_log_enable" may
    // be 0 or 1.
    if (!b["trevim_sn"].is_string() || !b["fault_desc"].is_string() || !b["fault_start_time"].is_number_integer() ||
        b["fault_images"] != Json::array() || b["fault_videos"] != Json::array() ||
        !b["log_before_time"].is_number_integer() || b["uapp_log_enable"] != 1 ||
        !b["trevim_log_enable"].is_number_integer() ||
        (b["trevim_log_enable"] != 0 && b["trevim_log_enable"] != 1))
        return QStringLiteral("body member of the wrong type");
    if (deviceLogs) {
        if (!b["trevim_log_types"].is_array() || b["trevim_log_types"].empty()) return QStringLiteral("trevim_log_types is not a list");
        // Elements are compared as JSON values, so a number such as 5 is refused as well; dump()
        // lets the message show an element of any type.
        for (const Json& t : b["trevim_log_types"])
            if (t != "system" && t != "nav_std" && t != "nav_adv") return QStringLiteral("unknown log type ") + QString::fromStdString(t.dump());
    }
    return {};
}

SimReply SimFaultReports::report(const SimRequest& r) {
    if (const QString bad = checkReport(r); !bad.isEmpty()) return reject(bad);
    // The default is late with delay 0, which is the ordinary answer at once.
    const auto [answer, delay] =
        _reportScript.isEmpty() ? QPair<ReportAnswer, int>{ReportAnswer::late, 0} : _reportScript.takeFirst();
    // Cannot fail on bad input: checkReport() has parsed the same bytes and found "trevim_sn" to
    // be a string.
    const Json b = json::parse(r.body);
    const QString sn = QString::fromStdString(b["trevim_sn"].get<std::string>());
    // Sent in upper case with hyphens; printProgress() has to convert it before it can look up the
    // stages.
    const QString taskId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Json data{{"task_id", taskId.toStdString()}, {"path_list", Json::array({"/data/log/system", "/data/log/nav"})}};
    SimReply out;
    switch (answer) {
    // Only these two answers look at the vehicle and can store a task. The others build a reply
    // from fixed parts and leave tasks() unchanged.
    case ReportAnswer::late:
    case ReportAnswer::madeThenDropped: {
        const SimCloudVehicle* vehicle = nullptr;
        for (const SimCloudVehicle& v : _cloud.vehicles())
            if (v.sn == sn) vehicle = &v;
        if (!vehicle) {
            // This refusal and the next travel with HTTP status 200; the failure shows only in the
            // body's "code".
            out = reply(Json{{"code", 404}, {"msg", "trevim not found"}});
        } else if (vehicle->bindStatus == 0) {
            out = reply(Json{{"code", 116093}, {"msg", "trevim not bound"}});
        } else {
            _tasks.append({taskId, sn, r.body, r.headerNames(), r.query});
            out = reply(Json{{"code", 0}, {"msg", "success"}, {"data", data}});
            if (printing()) {
                QTextStream(stdout) << "Fault report task " << taskId << " for " << sn << ": " << QString::fromUtf8(r.body)
                                    << "\n";
            }
            // The task is already stored at this point. A fresh reply discards the success body,
            // and refuse makes the server abort the connection. An unknown or unbound vehicle
            // never gets here, so it receives its error even under this script.
            if (answer == ReportAnswer::madeThenDropped) {
                out = SimReply();
                out.refuse = true;
            }
        }
        break;
    }
    case ReportAnswer::codeAsText: out = reply(Json{{"code", "0"}, {"data", data}}); break;
    case ReportAnswer::dataList: out = reply(Json{{"code", 0}, {"data", Json::array()}}); break;
    case ReportAnswer::emptyTaskId: out = reply(Json{{"code", 0}, {"data", {{"task_id", ""}}}}); break;
    case ReportAnswer::numericPathElement:
        out = reply(Json{{"code", 0}, {"data", {{"task_id", taskId.toStdString()}, {"path_list", Json::array({"/a", 5})}}}});
        break;
    case ReportAnswer::noCode: out = reply(Json{{"data", data}}); break;
    case ReportAnswer::noData: out = reply(Json{{"code", 0}}); break;
    case ReportAnswer::lowerDoctype200: out = SimReply::gatewayPage(200); break;
    case ReportAnswer::upperDoctype200: out = SimReply::gatewayPage(200, "<!DOCTYPE html>"); break;
    case ReportAnswer::status500Msg: out = reply(Json{{"msg", "服务器内部错误"}}, 500); break;
    case ReportAnswer::status502Html: out = SimReply::gatewayPage(502); break;
    case ReportAnswer::businessCode: out = reply(Json{{"code", 40010}, {"msg", "任务创建过于频繁"}}); break;
    case ReportAnswer::refuse: out.refuse = true; break;
    }
    // Also applies to a refused connection: the server waits out the delay before it looks at
    // refuse.
    out.delayMs = delay;
    return out;
}

// Prints only what was added since the last call, so it can run after every request without
// repeating lines.
void SimFaultReports::printProgress() {
    QTextStream out(stdout);
    SimFaultLogs& logs = SimFaultLogs::of(_cloud);
    for (const Task& t : _tasks) {
        // Stages are looked up by the id in lower case without hyphens: "AB12-CD" would become
        // "ab12cd".
        const QString key = t.taskId.toLower().remove(QLatin1Char('-'));
        const QList<SimFaultLogs::Stage> stages = logs.stages(key);
        // value() gives 0 for a task not printed before. With 3 of 5 stages printed, the loop
        // shows indexes 3 and 4, and 5 is stored afterwards.
        for (int i = _printedStages.value(key); i < stages.size(); ++i) {
            const SimFaultLogs::Stage& s = stages[i];
            out << "  task " << t.taskId << " stage " << s.type << " " << s.progress << " " << s.status << " (total "
                << s.total << ")\n";
        }
        _printedStages[key] = int(stages.size());
    }
    const QList<SimFaultLogs::Upload>& uploads = logs.uploads();
    for (; _printedUploads < uploads.size(); ++_printedUploads) {
        if (!uploads[_printedUploads].storedAt.isEmpty())
            out << "  stored archive " << uploads[_printedUploads].storedAt << "\n";
    }
    out.flush();
}
