/*
 * Runs ZuvApi against the simulated cloud and checks both what is sent and what the caller gets
 * back. ApiFixture logs in first; a test may then script the next reply for a path, make the call,
 * and read the recorded request. The methods treat failure differently, and that is the main thing
 * held fast here: some throw a ZuvApiError with a text for the user, some let JSON errors through,
 * and others answer with an empty optional or false.
 */
#include "CloudFixture.h"
#include "cloud/RequestUtils.h"
#include "cloud/ZuvApi.h"
#include "core/Clock.h"

using namespace std::chrono_literals;

namespace {
// Scripted replies and recorded requests are looked up by the path the server sees, so these names
// include the proxy prefix.
const QString kProxy = SimCloud::proxyPath;
const QString kInfo = kProxy + "/sapi/v1/trevim/trevim_info";
const QString kSearch = kProxy + "/sapi/v1/trevim/trevim_sn_list";
const QString kGuard = kProxy + "/sapi/v1/trevim/trevim_guard_data";
const QString kPkgList = kProxy + "/sapi/v1/dapp/ota_pkg_list";
const QString kPkgInfo = kProxy + "/sapi/v1/dapp/ota_pkg_info";
const QString kReport = kProxy + "/sapi/v1/dapp/ota_report";

// Keeps the order and any duplicates, so a comparison also catches a parameter that moved or was
// sent twice.
QStringList queryKeys(const SimRequest& r) {
    QStringList keys;
    for (const auto& [k, v] : r.query) keys << k;
    return keys;
}

// Without an error it returns a marker text, so the comparison fails with a readable difference
// instead of dereferencing null.
template <typename T>
QString userText(QCoro::Task<T>&& task) {
    auto e = awaitError<ZuvApiError>(std::move(task));
    return e ? e->message() : QStringLiteral("<no error>");
}

// True just for an exception that is not a ZuvApiError; success and a user-text failure both give
// false. This tells a raw decoding error apart from one the API has translated.
template <typename T>
bool failsWithJsonError(QCoro::Task<T>&& task) {
    // The task is handed over as a parameter, not captured, because parameters live in the
    // coroutine frame while captures live in the lambda object.
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (const ZuvApiError&) {
            co_return false;
        } catch (const std::exception&) {
            co_return true; // the JSON reader's or a type error
        }
        co_return false;
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

// The base class is built before api, so the address of auth is already valid when ZuvApi receives
// it.
struct ApiFixture : CloudFixture {
    ZuvApi api{&auth};
    explicit ApiFixture(DealerEnvType env = DealerEnvType::prod) {
        // A constructor cannot return a test failure, and without a session the later checks would
        // mislead, so the program stops here.
        if (!loginDemo(env)) qFatal("demo login failed");
    }
};
} // namespace

class TestZuvApi : public QObject {
    Q_OBJECT
private slots:
    // A clock left frozen would give later requests an old timestamp, and the simulated cloud
    // refuses stale signatures.
    void cleanup() { Clock::setInstance(nullptr); }

    void vehicleRecord() {
        ApiFixture f;
        const TrevimInfo info = await(f.api.fetchTrevimInfo("ZUV-DEMO000001A1B2"));
        QCOMPARE(info.trevimSn, QString("ZUV-DEMO000001A1B2"));
        QCOMPARE(info.adbToken, QString("demo-adb-a1b2"));
        const SimRequest sent = f.cloud.requestsTo(kInfo).last();
        // The shared parameters come first and the method's own follow. Names are compared in
        // order; the values that matter are checked one by one.
        QCOMPARE(queryKeys(sent), (QStringList{"pf", "uid", "sid", "ptn", "trevim_sn"}));
        QCOMPARE(sent.queryValue("uid"), QString("10001"));
        QCOMPARE(sent.header("Accept-Encoding"), QByteArray("identity"));
        // The session is in prod, yet this lookup sends no region: the region rule applies to
        // calls that pass one.
        QVERIFY(!sent.header("X-Vehicle-Region"));

        // A missing adb_token is no error and reads as empty text.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"code":0,"data":{"trevim":{"trevim_sn":"ZUV-9"}}})"));
        QCOMPARE(await(f.api.fetchTrevimInfo("ZUV-9")).adbToken, QString());
        // The record is also accepted without the surrounding "data" object.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"trevim":{"trevim_sn":"ZUV-9","adb_token":"c"}})"));
        QCOMPARE(await(f.api.fetchTrevimInfo("ZUV-9")).adbToken, QString("c"));
        // Business code is not examined.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"code":7,"data":{"trevim":{"trevim_sn":"ZUV-9"}}})"));
        QCOMPARE(await(f.api.fetchTrevimInfo("ZUV-9")).trevimSn, QString("ZUV-9"));
        // Malformed replies reach the caller as they are.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"data":{"trevim":{"trevim_sn":"Z","trevim_name":5}}})"));
        QVERIFY(failsWithJsonError(f.api.fetchTrevimInfo("Z")));
        // A reply without the vehicle object throws; it must not turn into an empty record.
        f.cloud.scriptReply("GET", kInfo, SimReply::json(R"({"data":{}})"));
        QVERIFY(failsWithJsonError(f.api.fetchTrevimInfo("Z")));
        f.cloud.scriptReply("GET", kInfo, SimReply::text("not json", 200));
        QVERIFY(failsWithJsonError(f.api.fetchTrevimInfo("Z")));
        // Failures become user texts.
        QCOMPARE(userText(f.api.fetchTrevimInfo("ZUV-NONE")), QString("车辆不存在"));
        // The HTTP status is a success, so the body alone reveals the gateway page. The text still
        // names the status, here 200.
        f.cloud.scriptReply("GET", kInfo, SimReply::gatewayPage(200));
        QCOMPARE(userText(f.api.fetchTrevimInfo("Z")),
                 QString("网关错误 (HTTP 200)。请检查 dealer_admin 的路由或 Proxy 配置是否匹配当前请求。"));
        QCOMPARE(ZuvApiError("x").toString(), QString("Exception: x"));
    }

    void vehicleSearchShapes() {
        ApiFixture f;
        // The search goes by the end of the serial number: C3D4 finds the vehicle whose number
        // ends in it.
        QList<TrevimSnEntry> found = await(f.api.searchTrevimSn("C3D4"));
        QCOMPARE(found, (QList<TrevimSnEntry>{{"ZUV-DEMO000002C3D4", 1}}));
        const SimRequest sent = f.cloud.requestsTo(kSearch).last();
        QCOMPARE(queryKeys(sent), (QStringList{"pf", "uid", "sid", "ptn", "postfix_trevim_sn", "page", "page_rows"}));
        QCOMPARE(sent.queryValue("page_rows"), QString("20"));

        struct Case {
            QByteArray reply;
            QList<TrevimSnEntry> expected;
        };
        // Traced for the first reply: A takes its status 2 from the nested object, B takes its
        // number from there and defaults to 0, the entry with an empty number is dropped, and C
        // has 9 on its own level. Four items give three results. The remaining replies show a list
        // without "data", a single vehicle turned into a list of one, and shapes that count as
        // nothing found.
        const QList<Case> cases = {
            {R"({"code":0,"data":{"trevim_list":[{"trevim_sn":"A","trevim":{"bind_status":2}},{"trevim":{"trevim_sn":"B"}},{"trevim_sn":""},{"trevim_sn":"C","bind_status":9}]}})",
             {{"A", 2}, {"B", 0}, {"C", 9}}},
            {R"({"trevim_list":[{"trevim_sn":"T"}]})", {{"T", 0}}},
            {R"({"data":{"trevim":{"trevim_sn":"ONE","bind_status":1}}})", {{"ONE", 1}}},
            {R"({"data":{"trevim":{"bind_status":1}}})", {}},
            {R"({"data":{"something":[]}})", {}},
        };
        for (const Case& c : cases) {
            f.cloud.scriptReply("GET", kSearch, SimReply::json(c.reply));
            QCOMPARE(await(f.api.searchTrevimSn("X")), c.expected);
        }
        // Unlike the vehicle record, the search does examine the business code. A message in the
        // reply wins, trimmed, over the generic text with the code, and the code may be a string.
        f.cloud.scriptReply("GET", kSearch, SimReply::json(R"({"code":5})"));
        QCOMPARE(userText(f.api.searchTrevimSn("X")), QString("接口返回错误 (code=5)"));
        f.cloud.scriptReply("GET", kSearch, SimReply::json(R"({"code":"E1","msg":"  没有权限 "})"));
        QCOMPARE(userText(f.api.searchTrevimSn("X")), QString("没有权限"));
        // A list of the wrong type is an error, while a missing list just means no results.
        f.cloud.scriptReply("GET", kSearch, SimReply::json(R"({"data":{"trevim_list":{"a":1}}})"));
        QVERIFY(failsWithJsonError(f.api.searchTrevimSn("X")));
        // Every form of HTML page is a gateway failure here.
        for (const QByteArray& doctype : {QByteArray("<!doctype html>"), QByteArray("<!DOCTYPE html>"), QByteArray("<html>")}) {
            f.cloud.scriptReply("GET", kSearch, SimReply::gatewayPage(200, doctype));
            const QString text = userText(f.api.searchTrevimSn("X"));
            // The lower-case doctype gets the wording with the status; the other two get the
            // network wording that mentions HTML.
            QVERIFY2(text.startsWith(doctype == "<!doctype html>" ? "网关错误 (HTTP 200)" : "网络错误（网关返回了 HTML 页面"),
                     qPrintable(text));
        }
        f.cloud.scriptReply("GET", kSearch, SimReply::json("{}", 401), 2);
        QCOMPARE(userText(f.api.searchTrevimSn("X")), QString("未授权，请重新登录"));
    }

    void regionLookup() {
        ApiFixture f;
        // An empty serial number is answered locally with nothing found, and the next line proves
        // that no request went out.
        QCOMPARE(await(f.api.fetchTrevimRegion("")), std::optional<QString>());
        QVERIFY(f.cloud.requestsTo(kGuard).isEmpty());

        QCOMPARE(await(f.api.fetchTrevimRegion("ZUV-DEMO000001A1B2")), std::optional<QString>("EUR"));
        const SimRequest sent = f.cloud.requestsTo(kGuard).last();
        QCOMPARE(f.cloud.signatureOf(sent), SimCloud::SignatureKey::release);
        // The signature covers the exact bytes of the body, so the key order and the absence of
        // spaces are fixed. The token changes with the clock, so just its form is checked: 32
        // lower-case hex digits.
        const QRegularExpression shape(R"(^\{"trevim_sn":"ZUV-DEMO000001A1B2","bt_token":"[0-9a-f]{32}"\}$)");
        QVERIFY2(shape.match(QString::fromUtf8(sent.body)).hasMatch(), sent.body.constData());
        // The serial number travels in the body, so the query holds the shared parameters alone.
        QCOMPARE(queryKeys(sent), (QStringList{"pf", "uid", "sid", "ptn"}));

        // An empty region counts as missing and falls through to the nested one. A missing code is
        // accepted, but a nonzero code discards the region even when the reply contains one, as
        // with CHN.
        const QList<QPair<QByteArray, std::optional<QString>>> cases = {
            {R"({"code":0,"data":{"trevim_region":"","trevim":{"trevim_region":"EUR"}}})", QString("EUR")},
            {R"({"data":{"trevim":{"trevim_region":"USA"}}})", QString("USA")},
            {R"({"code":3,"msg":"x","data":{"trevim_region":"CHN"}})", std::nullopt},
            {R"({"code":0,"data":{}})", std::nullopt},
            {R"({"code":0})", std::nullopt},
        };
        for (const auto& [reply, expected] : cases) {
            f.cloud.scriptReply("POST", kGuard, SimReply::json(reply));
            QCOMPARE(await(f.api.fetchTrevimRegion("Z")), expected);
        }
        // HTTP failures and lower-case gateway pages become an empty optional, so the caller
        // cannot tell them from a vehicle without a region.
        f.cloud.scriptReply("POST", kGuard, SimReply::json("{}", 500));
        QCOMPARE(await(f.api.fetchTrevimRegion("Z")), std::optional<QString>());
        f.cloud.scriptReply("POST", kGuard, SimReply::gatewayPage(200));
        QCOMPARE(await(f.api.fetchTrevimRegion("Z")), std::optional<QString>());
        // Only the lower-case form is a gateway page here; the other is decoded and fails.
        f.cloud.scriptReply("POST", kGuard, SimReply::gatewayPage(200, "<!DOCTYPE html>"));
        QVERIFY(failsWithJsonError(f.api.fetchTrevimRegion("Z")));
    }

    void regionLookupSignsWithTheTestKeyInTest() {
        // The environment chosen at login decides the key; the call itself is the same as in prod.
        ApiFixture f(DealerEnvType::test);
        QCOMPARE(await(f.api.fetchTrevimRegion("ZUV-TEST000003E5F6")), std::optional<QString>("T1"));
        QCOMPARE(f.cloud.signatureOf(f.cloud.requestsTo(kGuard).last()), SimCloud::SignatureKey::test);
    }

    void btTokenFormat() {
        // The time splits into 1700000000123 ms and a rest of 456 µs. In hex these are 18bcfe5687b
        // and 1c8, each padded to 16 digits, which makes the 32 characters of the token.
        Clock::setInstance(std::make_shared<ManualClock>(Clock::TimePoint(1700000000123456us)));
        QCOMPARE(ZuvApi::btToken(), QString("0000018bcfe5687b00000000000001c8"));
    }

    void packageListAndDetails() {
        ApiFixture f;
        const Json list = await(f.api.fetchOtaPkgList());
        QCOMPARE(list["data"]["ota_pkg_list"][0]["ota_pkg"]["otapkg_id"], "pkg-130");
        const SimRequest sent = f.cloud.requestsTo(kPkgList).last();
        QCOMPARE(queryKeys(sent), (QStringList{"pf", "uid", "sid", "ptn", "page", "page_rows"}));
        // The raw query shows the encoded values in their place: the first page with five rows.
        QCOMPARE(sent.rawQuery.mid(sent.rawQuery.indexOf("&page=")), QByteArray("&page=1&page_rows=5"));
        // The list is returned with its envelope and the business code is left to the caller, so
        // code 9 does not throw. An HTTP failure does.
        f.cloud.scriptReply("GET", kPkgList, SimReply::json(R"({"code":9,"msg":"x"})"));
        QCOMPARE(await(f.api.fetchOtaPkgList())["code"], 9);
        f.cloud.scriptReply("GET", kPkgList, SimReply::json("{}", 502));
        QCOMPARE(userText(f.api.fetchOtaPkgList()), QString("网络错误（HTTP 状态码 502）"));

        QCOMPARE(await(f.api.getOtaPkgInfo("")), std::optional<Json>());
        QVERIFY(f.cloud.requestsTo(kPkgInfo).isEmpty());
        // Here the caller gets the package itself, without the envelope: change_log is a direct
        // member.
        const auto pkg = await(f.api.getOtaPkgInfo("pkg-130"));
        QVERIFY(pkg && (*pkg)["change_log"].contains("en_US"));
        // A nonzero code, a missing package, an HTTP error and a gateway page all end as an empty
        // optional. Details are treated as optional, where the list call above throws for its 502.
        for (const SimReply& r : {SimReply::json(R"({"code":1,"data":{"ota_pkg":{}}})"), SimReply::json(R"({"data":{}})"),
                                  SimReply::json("{}", 500), SimReply::gatewayPage(200)}) {
            f.cloud.scriptReply("GET", kPkgInfo, r);
            QCOMPARE(await(f.api.getOtaPkgInfo("pkg-130")), std::optional<Json>());
        }
    }

    void flashReport() {
        {
            // Separate blocks give each environment its own cloud, so the count of stored reports
            // starts at zero in both.
            ApiFixture f;
            // The login has already filled the journal, so the check compares with this size
            // instead of expecting an empty one.
            const auto before = f.cloud.journal().size();
            auto e = awaitError<InvalidArgumentError>(f.api.reportOtaStatus("1.3.0", "ZUV-1", ""));
            QVERIFY(e);
            QCOMPARE(e->message(), QString("生产环境缺少或不支持该区域"));
            QCOMPARE(f.cloud.journal().size(), before); // nothing sent

            QVERIFY(await(f.api.reportOtaStatus("1.3.0", "ZUV-1", " eur")));
            const SimRequest sent = f.cloud.requestsTo(kReport).last();
            // Exact bytes again, because they are signed. The user name in the report is the email
            // of the session.
            QCOMPARE(sent.body, QByteArray(R"({"trevim_sn":"ZUV-1","pkg_version":"1.3.0","op_user":{"op_user_name":"demo@dravenly.test"}})"));
            QCOMPARE(sent.header("X-Vehicle-Region"), QByteArray("EUR"));
            // The signing headers go between Accept-Encoding and the region, not after the block
            // that buildHeaders returns. Other names on the wire, such as those the HTTP stack
            // adds, are filtered out before the order is compared.
            const QList<QByteArray> ourOrder = {"Authorization", "Content-Type", "Accept-Encoding",
                                                "X-Timestamp",   "X-Signature",  "X-Vehicle-Region"};
            QList<QByteArray> ours;
            for (const QByteArray& name : sent.headerNames())
                if (ourOrder.contains(name)) ours << name;
            QCOMPARE(ours, ourOrder);
            QCOMPARE(f.cloud.signatureOf(sent), SimCloud::SignatureKey::release);
            QCOMPARE(f.cloud.otaReports().size(), 1);

            // A failed report gives false and does not throw, unlike the missing region, which is
            // refused before sending.
            f.cloud.scriptReply("POST", kReport, SimReply::json("{}", 500));
            QVERIFY(!await(f.api.reportOtaStatus("1.3.0", "ZUV-1", "EUR"))); // logged only
        }
        {
            ApiFixture f(DealerEnvType::test);
            // The empty region that prod refused is accepted in test, and the header is left out
            // altogether.
            QVERIFY(await(f.api.reportOtaStatus("1.3.0", "ZUV-1", "")));
            const SimRequest sent = f.cloud.requestsTo(kReport).last();
            QVERIFY(!sent.header("X-Vehicle-Region"));
            QCOMPARE(f.cloud.signatureOf(sent), SimCloud::SignatureKey::test);
            QCOMPARE(f.cloud.otaReports().size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestZuvApi)
#include "tst_ZuvApi.moc"
