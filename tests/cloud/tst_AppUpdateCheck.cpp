/*
 * Update checks run here against a simulated cloud, with the clock and the installed version
 * replaced through the service's seams. A test logs in when it needs a session, sets the cloud's
 * answer, runs the check to its end through check() and compares the outcome, the requests sent
 * and the log lines. The fixture must be built before the service is asked for, because the
 * service lives in the fixture's scope. One test starts the service's task directly, so that it
 * can end that scope while the reply is held.
 */
#include "AppTestFixture.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "core/Clock.h"
#include "core/Json.h"

#include <QtTest>

namespace {
// Both fields empty means the check ended with no offer and no exception, so a quiet failure looks
// the same as being up to date.
struct CheckOutcome {
    std::optional<AppUpdateInfo> info;
    QString error;
};
// Turns a throw into a value, because QCoro::waitFor hangs on a task that throws. The error text
// is filled only when the service lets the exception out.
QCoro::Task<CheckOutcome> check(bool ignoreSkip, bool rethrow) {
    try {
        std::optional<AppUpdateInfo> info = co_await appUpdateService().checkForUpdate(ignoreSkip, rethrow);
        co_return CheckOutcome{info, {}};
    } catch (const std::exception& e) {
        co_return CheckOutcome{std::nullopt, QString::fromUtf8(e.what())};
    }
}
// 24 * 60 * 60 * 1000, in milliseconds like the stored skip time.
constexpr qint64 kDayMs = 86400000;
} // namespace

class TestAppUpdateCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<AppTestFixture> f;
    // The service's seam holds only the raw pointer, so this member has to keep the clock alive
    // until the fixture's scope is gone.
    std::shared_ptr<ManualClock> clock;

    void setLatest(const Json& j) { f->updates().setLatestJson(json::dump(j)); }

private slots:
    void init() {
        f = std::make_unique<AppTestFixture>();
        // 1700000000000000 µs is 1700000000000 ms. No test here moves the clock, so day
        // differences come out exact.
        clock = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::microseconds(1700000000000000LL)));
        appUpdateService().seams().clock = clock.get();
        appUpdateService().seams().currentVersion = [] { return QStringLiteral("1.2.0"); };
    }
    void cleanup() { f.reset(); }

    void offersANewerVersionWithSignedRequest() {
        QVERIFY(f->loginSession());
        f->updates().offer("1.3.0", "installer bytes", "Fixes");
        const CheckOutcome out = QCoro::waitFor(check(false, false));
        QVERIFY(out.info);
        QCOMPARE(out.info->latestVersion, QString("1.3.0"));
        QCOMPARE(out.info->currentVersion, QString("1.2.0"));
        QCOMPARE(out.info->downloadUrl, f->updates().installerUrl() + "?platform=windows");
        QCOMPARE(out.info->changelog, std::optional<QString>("Fixes"));
        // "installer bytes" is 15 bytes long, so the size comes from the offered content.
        QCOMPARE(out.info->winFileSize, std::optional<qint64>(15));
        const auto reqs = f->cloud->requestsTo(SimSelfUpdate::latestPath);
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(f->cloud->signatureOf(reqs[0]), SimCloud::SignatureKey::release);
        QCOMPARE(reqs[0].header("Accept"), std::optional<QByteArray>("application/json"));
        QVERIFY(reqs[0].header("Authorization")->startsWith("Bearer "));
        QVERIFY(f->indexOf("[AppUpdate] 发现新版本 1.3.0，准备弹窗") >= 0);
        // The token never reaches the log.
        const QString token = *authService().accessToken();
        for (const QString& line : *f->log) QVERIFY(!line.contains(token));
    }

    // The two rows sit on either side of the limit: six days after a skip is still quiet, exactly
    // seven days is offered again.
    void skipRule_data() {
        QTest::addColumn<qint64>("daysAgo");
        QTest::addColumn<bool>("automaticOffers");
        QTest::newRow("6 days") << qint64(6) << false;
        QTest::newRow("7 days") << qint64(7) << true;
    }
    void skipRule() {
        QFETCH(qint64, daysAgo);
        QFETCH(bool, automaticOffers);
        QVERIFY(f->loginSession());
        f->updates().offer("1.3.0", "x");
        f->prefs->setString("app_update_skipped_version", "1.3.0");
        // The skip is written straight to the preferences, in milliseconds. For 6 days:
        // 1700000000000 - 518400000 = 1699481600000. The skipped version equals the offered one,
        // so only its age decides.
        f->prefs->setInt("app_update_skipped_at", clock->nowMicros() / 1000 - daysAgo * kDayMs);
        QCOMPARE(QCoro::waitFor(check(false, false)).info.has_value(), automaticOffers);
        QVERIFY(QCoro::waitFor(check(true, true)).info.has_value()); // the manual check ignores the skip
    }

    // Version 9.0.0 is far above 1.2.0, so in those rows only the missing or blank path can hold
    // the offer back.
    void nothingOffered_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("same version") << QByteArray("{\"version\":\"1.2.0\",\"download_path\":\"https://x/y\"}");
        QTest::newRow("no download_path") << QByteArray("{\"version\":\"9.0.0\"}");
        QTest::newRow("empty download_path") << QByteArray("{\"version\":\"9.0.0\",\"download_path\":\"  \"}");
        QTest::newRow("no version") << QByteArray("{\"download_path\":\"https://x/y\"}");
    }
    void nothingOffered() {
        QFETCH(QByteArray, answer);
        QVERIFY(f->loginSession());
        f->updates().setLatestJson(answer);
        // Rethrow is on, so the empty error below shows that such an answer counts as no offer and
        // not as a failure.
        const CheckOutcome out = QCoro::waitFor(check(false, true));
        QVERIFY(!out.info);
        QCOMPARE(out.error, QString());
    }

    void failuresAreQuietUnlessRethrown() {
        QVERIFY(f->loginSession());
        f->cloud->scriptReply("GET", SimSelfUpdate::latestPath, SimReply::json("{\"detail\":\"unauthorized\"}", 401));
        // Login may already have logged warnings, so the check's own single warning is measured as
        // a difference.
        const int before = f->count("[WARN]");
        const CheckOutcome quiet = QCoro::waitFor(check(false, false));
        QVERIFY(!quiet.info);
        QCOMPARE(quiet.error, QString());
        QCOMPARE(f->count("[WARN]") - before, 1);
        QVERIFY(f->indexOf("[AppUpdate] 检查更新失败 status=401 type=badResponse") >= 0);

        f->updates().setLatestJson("{\"version\": 130}"); // a number where a text belongs
        // With rethrow on, the wrongly typed version reaches the caller. It is logged with another
        // text than the refused request above.
        QVERIFY(!QCoro::waitFor(check(false, true)).error.isEmpty());
        QVERIFY(f->indexOf("[AppUpdate] 检查更新异常") >= 0);
    }

    void serviceGoneMidCheckEndsTheCheck() {
        QVERIFY(f->loginSession());
        f->updates().offer("1.3.0", "x");
        // The hold and the spy come before the check starts; otherwise the reply could pass before
        // the test is watching.
        f->cloud->holdNext("GET", SimSelfUpdate::latestPath);
        QSignalSpy held(f->cloud.get(), &SimCloud::replyHeld);
        QCoro::Task<std::optional<AppUpdateInfo>> running = appUpdateService().checkForUpdate(false, true);
        QVERIFY(held.wait(5000));
        QVERIFY(!running.isReady());
        f->scope.reset(); // the service goes with its scope
        // No event loop runs between the reset and this line, so the task has to finish within the
        // scope's destruction. The held reply is let go only afterwards, when the service no
        // longer exists.
        QVERIFY(running.isReady());
        f->cloud->releaseHeld();
    }

    void withoutLoginNothingIsSent() {
        const CheckOutcome quiet = QCoro::waitFor(check(false, false));
        QVERIFY(!quiet.info && quiet.error.isEmpty());
        // The same missing login that was quiet above gives its text once rethrow is on. Neither
        // call reaches the cloud.
        QCOMPARE(QCoro::waitFor(check(false, true)).error, QString("未登录或登录已失效，请重新登录后重试"));
        QCOMPARE(f->cloud->requestsTo(SimSelfUpdate::latestPath).size(), 0);
        QVERIFY(f->indexOf("[AppUpdate] 未登录或无 token，跳过检查") >= 0);
    }
};

QTEST_MAIN(TestAppUpdateCheck)
#include "tst_AppUpdateCheck.moc"
