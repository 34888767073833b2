// Seeds known token, password, code and key values, runs the cloud flows,
// and searches every log file and the preferences file for them.
#include "CloudFixture.h"
#include "cloud/AuthNotifier.h"
#include "cloud/RequestUtils.h"
#include "cloud/TokenHeartbeat.h"
#include "cloud/ZuvApi.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"

#include <QDirIterator>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
// Each seeded value is distinct, so the failure message of the final search tells which one
// leaked. The mistyped password counts as a secret too.
const QString kPassword = "Pw-Seeded-7788!";
const QString kWrongPassword = "Pw-Typo-4411!";
const QString kAccess1 = "AT-SEEDED-ONE-0a1b2c";
const QString kRefresh1 = "RT-SEEDED-ONE-3d4e5f";
const QString kAccess2 = "AT-SEEDED-TWO-6a7b8c";
const QString kRefresh2 = "RT-SEEDED-TWO-9d0e1f";
const QString kCode = "ADB-CODE-SEEDED-5566";
const QString kTestKey = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const QString kReleaseKey = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// The two-argument arg fills both places in one pass, so a token that held a percent sign and a
// digit would not be expanded again.
QByteArray tokenReply(const QString& access, const QString& refresh) {
    return QString(R"({"access_token":"%1","refresh_token":"%2","user":{"id":"7","email":"d@x","name":"D","company":"C"}})")
        .arg(access, refresh)
        .toUtf8();
}
} // namespace

class TestCloudSecretsInLogs : public QObject {
    Q_OBJECT
private slots:
    void noSecretReachesALogOrThePreferences() {
        QTemporaryDir root;
        RootedPaths paths(root.path());
        SimpleLogger::resetForTest();
        // The paths go in before init, so the log files land under the temporary root, where the
        // search looks for them.
        SimpleLogger::setPaths(&paths);
        QCoro::waitFor(SimpleLogger::init());
        SigningKeys::setCurrent(SigningKeys{kTestKey, kReleaseKey});
        const QString iniPath = root.filePath("prefs.ini");
        {
            // This scope ends before the files are read, so the fixture, the API object and the
            // heartbeat are gone by then and whatever they write on the way out is searched as
            // well.
            CloudFixture f(300ms);
            // The preferences are backed by a real file, because the saved session has to be on
            // disk to be searched.
            f.auth.setPreferences(std::make_shared<SettingsPreferences>(iniPath));
            f.cloud.setSigningKeys(kTestKey, kReleaseKey);
            f.cloud.setAccount({"d@x", kPassword, "7", "D", "C"});
            f.cloud.addVehicle({"ZUV-SECRET0001", kCode, "EUR", 1, "n", "m", "v"});
            AuthNotifier& n = authProvider();
            ZuvApi api(&f.auth);

            f.cloud.acceptTokens({kAccess1, kRefresh1});
            f.cloud.acceptTokens({kAccess2, kRefresh2});

            // The failed login comes first, so the error path handles the mistyped password before
            // the good login stores a session.
            QVERIFY(!await(n.login("d@x", DealerEnvType::prod, kWrongPassword)));
            f.cloud.scriptReply("POST", SimCloud::loginPath, SimReply::json(tokenReply(kAccess1, kRefresh1)));
            QVERIFY(await(n.login("d@x", DealerEnvType::prod, kPassword)));
            // 401, then a refresh that hands out the second pair, then the repeat.
            f.cloud.scriptReply("GET", QString(SimCloud::proxyPath) + "/sapi/v1/trevim/trevim_info",
                                SimReply::json(R"({"detail":"unauthorized"})", 401));
            f.cloud.scriptReply("POST", SimCloud::refreshPath, SimReply::json(tokenReply(kAccess2, kRefresh2)));
            // Getting the seeded code back shows that the repeat after the 401 succeeded and that
            // the code really passed through the client. Without that, not finding it in the logs
            // would prove nothing.
            QCOMPARE(await(api.fetchTrevimInfo("ZUV-SECRET0001")).adbToken, kCode);
            // The second token shows that the refresh ran, so both pairs have been in use by now.
            QCOMPARE(f.auth.accessToken(), std::optional<QString>(kAccess2));
            QCOMPARE(await(api.fetchTrevimRegion("ZUV-SECRET0001")), std::optional<QString>("EUR"));
            await(api.reportOtaStatus("1.0", "ZUV-SECRET0001", "EUR"));
            // The same search runs once with success and once against a scripted 500, so both
            // outcomes get their chance to log.
            QVERIFY(!awaitError<ZuvApiError>(api.searchTrevimSn("0001")));
            f.cloud.scriptReply("GET", QString(SimCloud::proxyPath) + "/sapi/v1/trevim/trevim_sn_list",
                                SimReply::json(R"({"detail":"bad"})", 500));
            QVERIFY(awaitError<ZuvApiError>(api.searchTrevimSn("0001")));

            // A restore of what was saved, then a heartbeat whose refresh ends the session.
            await(f.auth.restoreSession());
            // The heartbeat below needs a live session, or the logged-out state checked after it
            // would say nothing about the refused refresh.
            QVERIFY(f.auth.accessToken());
            TokenHeartbeat heartbeat;
            f.cloud.scriptReply("POST", SimCloud::refreshPath, SimReply::json(R"({"detail":"session_expired"})", 401));
            await(heartbeat.heartbeatTick());
            QCOMPARE(n.state().status, AuthStatus::loggedOut);
        }
        SigningKeys::setCurrent(std::nullopt);

        QStringList files{iniPath};
        QDirIterator it(SimpleLogger::logDirectorySync(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        // The preferences file is in the list from the start, so two entries mean at least one log
        // file was found.
        QVERIFY(files.size() >= 2);
        qint64 logBytes = 0;
        for (const QString& path : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            // Only log bytes are counted, so a large preferences file cannot hide logs that are
            // nearly empty.
            if (path != iniPath) logBytes += content.size();
            for (const QString& secret : {kPassword, kWrongPassword, kAccess1, kRefresh1, kAccess2, kRefresh2, kCode,
                                          kTestKey, kReleaseKey})
                QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(secret + " found in " + path));
        }
        QVERIFY(logBytes > 1000); // the flows did write their logs
        SimpleLogger::resetForTest();
    }
};

QTEST_GUILESS_MAIN(TestCloudSecretsInLogs)
#include "tst_CloudSecretsInLogs.moc"
