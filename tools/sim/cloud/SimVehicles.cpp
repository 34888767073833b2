// The vehicle records of the demo and the dealer binding of the vehicle
// search: a dealer sees only the vehicles bound to its company ("ptn").
#include "SimVehicles.h"

#include "SimCloud.h"

#include <nlohmann/json.hpp>

namespace {

using SimJson = nlohmann::ordered_json;

// ordered_json keeps the order of insertion, so the reply's keys come out in the order in which
// search() assigns them.
QByteArray dump(const SimJson& j) { return QByteArray::fromStdString(j.dump()); }

// The demo vehicle (the standalone simulated vehicle) is the record
// "ZUV-DEMO000001A1B2" that SimCloud itself holds.
void addDemoRecords(SimCloud& cloud) {
    // This record and the next share the ending K7M8 but differ in bind status, 1 and 0, so one
    // search returns both.
    cloud.addVehicle({QStringLiteral("ZUV-DEMO000004K7M8"), QStringLiteral("demo-adb-k7m8-a"), QStringLiteral("EUR"), 1,
                      QStringLiteral("Demo K7M8 bound"), QStringLiteral("ZUV-S1"), QStringLiteral("1.2.0"), {}});
    cloud.addVehicle({QStringLiteral("ZUV-DEMO000005K7M8"), QStringLiteral("demo-adb-k7m8-b"), QStringLiteral("EUR"), 0,
                      QStringLiteral("Demo K7M8 unbound"), QStringLiteral("ZUV-S1"), QStringLiteral("1.2.0"), {}});
    cloud.addVehicle({QStringLiteral("ZUV-DEMO000006N9P0"), QString(), QStringLiteral("CHN"), 1,
                      QStringLiteral("Demo without code"), QStringLiteral("ZUV-S1"), QStringLiteral("1.1.5"), {}});
    // The last field names a dealer. The records above leave it empty, and search() then counts
    // them as belonging to the account's own company.
    cloud.addVehicle({QStringLiteral("ZUV-OTHR000007Q5R6"), QStringLiteral("other-adb-q5r6"), QStringLiteral("EUR"), 1,
                      QStringLiteral("Another dealer's"), QStringLiteral("ZUV-S1"), QStringLiteral("1.2.0"),
                      QStringLiteral("Another Dealer Ltd")});
}

// Filters by SN ending first and by dealer second, and keeps the two outcomes apart: no vehicle
// with the ending gives code 40401, while a vehicle of another dealer gives code 0 with an empty
// list.
SimReply search(SimCloud& cloud, const SimRequest& r) {
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return SimReply::json(R"({"detail":"unauthorized"})", 401);
    const QString suffix = r.queryValue(QStringLiteral("postfix_trevim_sn")).value_or(QString());
    const QString ptn = r.queryValue(QStringLiteral("ptn")).value_or(QString());
    // Text that is not a number turns into 0, which lists no vehicle; a missing value means 20.
    const int rows = r.queryValue(QStringLiteral("page_rows")).value_or(QStringLiteral("20")).toInt();
    // Created as an array so that an empty result is sent as [] and not as null.
    SimJson list = SimJson::array();
    bool anyVehicle = false;
    for (const SimCloudVehicle& v : cloud.vehicles()) {
        // Every SN ends with the empty string, so an empty suffix is skipped explicitly and leads
        // to the not-found answer.
        if (suffix.isEmpty() || !v.sn.endsWith(suffix, Qt::CaseInsensitive)) continue;
        // Set before the dealer check on purpose: for Q5R6 searched by the demo company it becomes
        // true although nothing is listed, while ZZZZ leaves it false.
        anyVehicle = true;
        const QString dealer = v.dealer.isEmpty() ? cloud.account().company : v.dealer;
        // The limit counts listed vehicles, not scanned ones, so those of other dealers use up no
        // rows.
        if (dealer != ptn || int(list.size()) >= rows) continue;
        SimJson item;
        item["trevim_sn"] = v.sn.toStdString();
        item["trevim"]["trevim_sn"] = v.sn.toStdString();
        item["trevim"]["bind_status"] = v.bindStatus;
        list.push_back(item);
    }
    SimJson reply;
    if (!anyVehicle) {
        // What the vehicle cloud says when no vehicle at all has the suffix.
        reply["code"] = 40401;
        reply["msg"] = (QStringLiteral("在企业 ") + ptn + QStringLiteral(" 下未找到 SN 后缀为 ") + suffix +
                        QStringLiteral(" 的车辆"))
                           .toStdString();
        // The HTTP status stays 200; the failure shows in the code field of the body.
        return SimReply::json(dump(reply));
    }
    reply["code"] = 0;
    reply["msg"] = "ok";
    reply["data"]["trevim_list"] = list;
    return SimReply::json(dump(reply));
}

const SimCloudExtension vehicles([](SimCloud& cloud) {
    addDemoRecords(cloud);
    cloud.addHandler("GET", QLatin1String(SimCloud::proxyPath) + QStringLiteral("/sapi/v1/trevim/trevim_sn_list"),
                     [&cloud](const SimRequest& r) { return search(cloud, r); });
});

} // namespace

// These lines are fixed text, not derived from the records, so a changed SN ending or dealer above
// must be changed here too.
QString simVehicleGuide(const SimCloud& cloud) {
    QString out = QStringLiteral("Vehicle authentication, last 4 characters of the SN:\n");
    const auto line = [&out](const char* chars, const char* where) {
        // The two-argument arg() replaces both places in one pass, so a percent sign in the first
        // text is not taken for a placeholder.
        out += QStringLiteral("  %1  %2\n").arg(QLatin1String(chars), QString::fromUtf8(where));
    };
    line("A1B2", "connects the simulated vehicle (ZUV-DEMO000001A1B2)");
    line("K7M8", "two vehicles share them: the selection dialog");
    line("N9P0", "a record without code: the manual code dialog");
    line("Q5R6", "a vehicle of another dealer: the dealer mismatch notice");
    line("C3D4", "another vehicle's code: the simulated vehicle refuses it (authentication failed)");
    line("ZZZZ", "no vehicle at all: the not-found notice");
    out += QStringLiteral("Dealer of the demo account: ") + cloud.account().company + QLatin1Char('\n');
    return out;
}
