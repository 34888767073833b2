/*
 * Pins down the rules that cloud requests and replies follow: the signature, the order of headers,
 * the query parameters, the host per environment, and the texts a failed call shows to the user.
 * Helper functions are called directly, while tests that need a session or an environment log in
 * through CloudFixture first. The clock and the signing keys are process-wide overrides, so a test
 * installs them before it signs and cleanup takes them away again.
 */
#include "CloudFixture.h"
#include "cloud/RequestUtils.h"
#include "cloud/ZuvApi.h"
#include "core/Clock.h"

using namespace std::chrono_literals;

namespace {
// Status 0 stands for a connection that never got an answer: the error then carries a fixed text
// and no response, and body and contentType are dropped. With another status the response is
// attached and the message holds the number, which describeError quotes in its fallback text.
HttpError errorWith(int status, const QByteArray& body, const QByteArray& contentType = "text/html") {
    HttpResponse r;
    r.status = status;
    r.headers = {{"Content-Type", QString::fromLatin1(contentType)}};
    r.body = body;
    return HttpError(status ? HttpErrorKind::badResponse : HttpErrorKind::connectionError,
                     status ? QString("HTTP 状态码 %1").arg(status) : QString("Connection refused"), HttpRequest{},
                     status ? std::optional<HttpResponse>(r) : std::nullopt);
}
} // namespace

class TestRequestUtils : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, also after a failed one, so a frozen clock or a
    // test key cannot reach the next test.
    void cleanup() {
        Clock::setInstance(nullptr);
        SigningKeys::setCurrent(std::nullopt);
    }

    void signatureOfAKnownExample() {
        const QString key = "0123456789abcdef0123456789abcdef";
        const QByteArray body = R"({"trevim_sn":"ZUV-1","bt_token":"00"})";
        // The key is the UTF-8 text of its 32 characters, not the 16 bytes it spells.
        const HttpHeaders h = signRequestWith(body, key, 1700000000);
        QCOMPARE(h, (HttpHeaders{{"X-Timestamp", "1700000000"},
                                 {"X-Signature", "d93762f46a7ef2901470e34580079ee88e8917adefd8eb791359ce76165810bd"}}));
        // An empty body is signed too and has a digest of its own. The signature is the last
        // header, after the timestamp.
        QCOMPARE(signRequestWith("", key, 1700000000).last().second,
                 QString("6458320a3e327061ab7bfe28ace9cb02bb2b840c75b483a0c002831176bd6256"));

        // signRequest takes whole seconds from the clock and the key by environment.
        auto clock = std::make_shared<ManualClock>(Clock::TimePoint(1700000000999999us));
        // The clock stands one microsecond before the next second. The fraction is cut off, not
        // rounded, so 1700000000.999999 still signs as 1700000000 and must equal h.
        Clock::setInstance(clock);
        // The first key of the pair is the one signRequest takes for true. With false it must take
        // another, so the same body and second give a different signature.
        SigningKeys::setCurrent(SigningKeys{key, "ffffffffffffffffffffffffffffffff"});
        QCOMPARE(signRequest(body, true), h);
        QVERIFY(signRequest(body, false) != h);
        clock->advance(1us); // next second
        QCOMPARE(signRequest(QString(), true).first().second, QString("1700000001"));
        // Same text within one second: same signature.
        QCOMPARE(signRequest(QString("x"), true), signRequest(QString("x"), true));
    }

    void headersInOrderWithRegionRules() {
        CloudFixture f;
        // No session: no Authorization at all.
        QCOMPARE(f.auth.buildHeaders("EUR"), (HttpHeaders{{"Accept-Encoding", "identity"}, {"X-Vehicle-Region", "EUR"}}));

        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"7","email":"d@x","name":"D","company":"ACME"})", "tok-123"));
        // The region is trimmed and upper-cased before it is checked, so " eur " is sent as EUR.
        // The second argument adds Content-Type, and its place between Authorization and
        // Accept-Encoding is part of the comparison.
        QCOMPARE(f.auth.buildHeaders(" eur ", true),
                 (HttpHeaders{{"Authorization", "Bearer tok-123"}, {"Content-Type", "application/json"},
                              {"Accept-Encoding", "identity"}, {"X-Vehicle-Region", "EUR"}}));
        // "EU" is refused although it begins like EUR: a region has to match in full. The error
        // keeps the caller's text unchanged as the invalid value.
        for (const QString& bad : {QString(), QString("EU"), QString("mars")}) {
            try {
                f.auth.buildHeaders(bad);
                QFAIL("no error for a missing region in prod");
            } catch (const InvalidArgumentError& e) {
                QCOMPARE(e.name(), QString("vehicleRegion"));
                QCOMPARE(e.message(), QString("生产环境缺少或不支持该区域"));
                QCOMPARE(e.invalidValue(), bad);
            }
        }
        // Changing the environment keeps the session, so Authorization stays. In test the region
        // is neither checked nor sent, and "mars" no longer throws.
        f.setEnvOnly(DealerEnvType::test);
        QCOMPARE(f.auth.buildHeaders("mars"), (HttpHeaders{{"Authorization", "Bearer tok-123"}, {"Accept-Encoding", "identity"}}));
        QVERIFY(AuthService::vehicleRegionHeader(false, "").isEmpty());
    }

    void commonAndProxyParams() {
        CloudFixture f;
        ZuvApi api(&f.auth);
        // Without a session uid and sid are sent empty rather than left out, and ptn falls back to
        // a default.
        QCOMPARE(f.auth.commonParams(), (QueryParams{{"pf", "dpcs"}, {"uid", ""}, {"ptn", "BRANTIVOX"}}));
        QCOMPARE(api.proxyParams(), (QueryParams{{"pf", "dpcs"}, {"uid", ""}, {"sid", ""}, {"ptn", "BRANTIVOX"}}));

        // An empty id makes uid fall back to the email, and an empty company gives the default ptn
        // again.
        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"","email":"d@x","company":""})", "tok-123"));
        QCOMPARE(f.auth.commonParams(), (QueryParams{{"pf", "dpcs"}, {"uid", "d@x"}, {"ptn", "BRANTIVOX"}}));
        // A numeric id is accepted and becomes the text "42". proxyParams puts sid between uid and
        // ptn, where commonParams has no such entry.
        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":42,"email":"d@x","company":"ACME"})", "tok-123"));
        QCOMPARE(api.proxyParams(), (QueryParams{{"pf", "dpcs"}, {"uid", "42"},
                                                 {"sid", "0213659b6ecde3e5cb85efb40441ab2d"}, {"ptn", "ACME"}}));
        QCOMPARE(f.auth.proxyBaseUrl(), f.cloud.baseUrl() + "/api/v1/app/zuv_proxy");
    }

    void dealerHostFollowsTheEnvironment() {
        CloudFixture f;
        AuthServiceConfig c;
        // Three different hosts make a wrong choice visible in the comparison.
        c.dealerHostTest = "http://test.host";
        c.dealerHostGray = "http://gray.host";
        c.dealerHostProd = f.cloud.baseUrl();
        f.auth.setConfig(c);
        QCOMPARE(f.auth.dealerBaseUrl(), f.cloud.baseUrl());
        f.setEnvOnly(DealerEnvType::prod);
        QCOMPARE(f.auth.env(), DealerEnvType::prod);
        QCOMPARE(dealerEnvText(DealerEnvType::gray), QString("DealerEnvType.gray"));
        // An index outside the range gives an environment instead of an error: 7 ends at prod, -1
        // at test.
        QCOMPARE(dealerEnvFromIndex(7), DealerEnvType::prod);
        QCOMPARE(dealerEnvFromIndex(-1), DealerEnvType::test);
    }

    void gatewayPagesAndJsonText() {
        // By default leading whitespace is skipped and just the lower-case doctype counts. Passing
        // true widens the test to the upper-case doctype and to a bare html tag, but JSON stays
        // out in both modes.
        QVERIFY(isGatewayPage("\n \t<!doctype html><html>"));
        QVERIFY(!isGatewayPage("<!DOCTYPE html><html>"));
        QVERIFY(isGatewayPage("<!DOCTYPE html><html>", true));
        QVERIFY(isGatewayPage("  <html><body>", true));
        QVERIFY(!isGatewayPage("<html>"));
        QVERIFY(!isGatewayPage(R"({"code":0})", true));
        QCOMPARE(parseJsonText(R"({"a":[1,2.5,"x",true,null]})")["a"][1].get<double>(), 2.5);
        bool threw = false;
        try {
            // HTML in place of JSON has to throw, not yield an empty value. The exact exception
            // type is left open.
            parseJsonText("<!DOCTYPE html>");
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
    }

    void describeErrorFirstMatchWins() {
        QCOMPARE(ZuvApi::describeError(errorWith(401, "{}", "application/json")), QString("未授权，请重新登录"));
        // The status is looked at before the body: a 403 that carries a gateway page still asks
        // the user to log in again.
        QCOMPARE(ZuvApi::describeError(errorWith(403, "<!doctype html>")), QString("未授权，请重新登录"));
        QCOMPARE(ZuvApi::describeError(errorWith(404, "{}")), QString("车辆不存在"));
        QCOMPARE(ZuvApi::describeError(errorWith(502, "  <!doctype html><p>")),
                 QString("网关错误 (HTTP 502)。请检查 dealer_admin 的路由或 Proxy 配置是否匹配当前请求。"));
        // The upper-case doctype is no gateway page here, so the text falls through to the general
        // one, which wraps the error's own message.
        QCOMPARE(ZuvApi::describeError(errorWith(502, "<!DOCTYPE html>")), QString("网络错误（HTTP 状态码 502）"));
        QCOMPARE(ZuvApi::describeError(errorWith(0, "")), QString("网络错误（Connection refused）"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output must be included after it or the
// program does not link.
QTEST_GUILESS_MAIN(TestRequestUtils)
#include "tst_RequestUtils.moc"
