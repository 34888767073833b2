/*
 * Tests the simulated cloud that other cloud tests rely on. Routes are registered as handlers and
 * then requested through a real HttpClient, signed routes are tried with wrong signatures before a
 * right one, and the standalone program is started as a child process and logged in to. A cloud
 * has to be started before its base URL is used.
 */
#include "CloudFixture.h"
#include "cloud/RequestUtils.h"

#include <QProcess>

namespace {
// Routes another source file adds for every simulated cloud.
SimCloudExtension extraRoute([](SimCloud& c) {
    // The object is built during static initialisation, so its route is in place before a test
    // creates a SimCloud and can be requested without further setup.
    c.addHandler("GET", "/api/v1/app/extra", [](const SimRequest&) { return SimReply::json(R"({"extra":true})"); });
});

} // namespace

class TestSimCloud : public QObject {
    Q_OBJECT
private slots:
    void extensionsRegionsAndPrefixRoutes() {
        SimCloud cloud;
        QVERIFY(cloud.start());
        HttpOptions o;
        o.baseUrl = cloud.baseUrl();
        HttpClient client(o);
        QCOMPARE(await(client.get("/api/v1/app/extra")).body, QByteArray(R"({"extra":true})"));

        // One registration serves the path below each region's prefix. The handler sees the full
        // path with the prefix, so its echo proves which region was addressed.
        cloud.addRegionHandler("POST", "/tapi/v1/dapp/event", [](const SimRequest& r) {
            return SimReply::json("{\"path\":\"" + r.path.toUtf8() + "\"}", 201);
        });
        for (const QString& code : SimCloud::regionCodes()) {
            const HttpResponse r = await(client.post(cloud.regionBaseUrl(code) + "/tapi/v1/dapp/event", "x"));
            QCOMPARE(r.status, 201);
            QCOMPARE(r.body, "{\"path\":\"/region/" + code.toUtf8() + "/tapi/v1/dapp/event\"}");
        }
        // The trailing star covers deeper paths as well: a/b.zip spans two segments.
        cloud.addHandler("GET", "/files/*", [](const SimRequest& r) { return SimReply::text(r.path.toUtf8()); });
        QCOMPARE(await(client.get("/files/a/b.zip")).body, QByteArray("/files/a/b.zip"));
        auto missing = awaitError<HttpError>(client.get("/nothing"));
        QCOMPARE(missing->status(), 404);
    }

    void signedRoutesCheckTheSignature() {
        CloudFixture f;
        QVERIFY(f.loginDemo());
        HttpOptions o;
        o.baseUrl = f.auth.proxyBaseUrl();
        // The token is valid and stays the same for the four requests, so the differing answers
        // come from the signature headers alone.
        o.headers = {{"Authorization", "Bearer " + *f.auth.accessToken()}, {"Content-Type", "application/json"}};
        HttpClient client(o);
        const QByteArray body = R"({"trevim_sn":"ZUV-DEMO000001A1B2","bt_token":"0123456789abcdef0123456789abcdef"})";
        const QString path = "/sapi/v1/trevim/trevim_guard_data";
        auto unsigned_ = awaitError<HttpError>(client.post(path, body));
        QCOMPARE(unsigned_->status(), 400);
        // This signature is correct for the body and the key but an hour old, so the refusal shows
        // that the timestamp is checked too.
        const qint64 stale = QDateTime::currentSecsSinceEpoch() - 3600;
        auto old = awaitError<HttpError>(
            client.post(path, body, {}, signRequestWith(body, SigningKeys::current().releaseKey, stale)));
        QCOMPARE(old->status(), 400);
        // The signature belongs to body, and the request sends body plus one space. A single extra
        // byte, harmless to JSON, must be enough for a 400.
        auto tampered = signRequest(body, false);
        auto wrongBody = awaitError<HttpError>(client.post(path, body + " ", {}, tampered));
        QCOMPARE(wrongBody->status(), 400);
        const HttpResponse ok = await(client.post(path, body, {}, signRequest(body, false)));
        QVERIFY(ok.body.contains("\"trevim_region\":\"EUR\""));
    }

    void standaloneProgramServesTheDemo() {
        // Without the variable the path starts at the root, no program is found there, and the
        // test is skipped.
        const QString exe = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/tools/sim/cloud/sim_cloud";
        if (!QFile::exists(exe)) QSKIP("sim_cloud not built");
        QProcess sim;
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // port has to be read from the program's output.
        sim.start(exe, {"--port", "0"});
        QVERIFY(sim.waitForStarted(5000));
        // Output can arrive in pieces, so it is collected until "password" appears or five seconds
        // pass without any more.
        QByteArray out;
        while (!out.contains("password") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
        const QRegularExpression url("(http://127\\.0\\.0\\.1:\\d+)");
        const auto m = url.match(QString::fromUtf8(out));
        QVERIFY2(m.hasMatch(), out.constData());
        ProviderScope scope;
        AuthService auth(AuthServiceConfig::allHosts(m.captured(1)));
        auth.setPreferences(std::make_shared<MemoryPreferences>());
        auth.setSecretStore(std::make_shared<MemorySecretStore>());
        // An empty optional means the login gave no error text.
        QCOMPARE(await(auth.login("demo@dravenly.test", DealerEnvType::prod, "demo1234")), std::optional<QString>());
        // The server does not end by itself. If a check above fails first, the QProcess destructor
        // kills it instead.
        sim.kill();
        sim.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestSimCloud)
#include "tst_SimCloud.moc"
