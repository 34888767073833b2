/*
 * Exercises the session service against a simulated cloud and replaceable stores, through login,
 * refresh, logout and the restore at program start. Tokens belong in the secret store, the
 * dealer's profile and environment in the preferences, and the tests read both to see that they
 * change together with the state in memory. A restart is played by giving a second service a copy
 * of the preferences and, where tokens matter, a store holding the same items. When the secret
 * store cannot be emptied, a marker in the preferences takes over and keeps the next start from
 * using the old pair.
 */
#include "CloudFixture.h"
#include "LockableSecretStore.h"
#include "LogCapture.h"
#include "cloud/AuthService.h"
#include "core/GuardedTask.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {
const QString kLogin = SimCloud::loginPath;
const QString kRefresh = SimCloud::refreshPath;

// Takes the reply by value and returns the changed copy, so it can be used inline in a data row.
SimReply withHeader(SimReply r, const QByteArray& name, const QByteArray& value) {
    r.headers.append({name, value});
    return r;
}

// Preference key set when a session ends but its tokens may still be in the secret store. A
// restore that finds it discards the stored pair instead of refreshing with it.
const QString kVoidMarker = QStringLiteral("auth_stored_session_void");

// Profile keys that a cleared session removes from the preferences. The environment keys are not
// among them because they are reset to prod, not removed.
QStringList userKeys() { return {"auth_user_id", "auth_user_email", "auth_user_name", "auth_user_company"}; }

// A credential store that answers but refuses to write.
class RefusingWrites : public MemorySecretStore {
public:
    // False at first, so that a test can save one session normally before it turns the refusals
    // on.
    bool refuse = false;
    // A refused write returns false and leaves the stored items as they were. The other operations
    // keep working, which sets this store apart from one that is unavailable or locked.
    QCoro::Task<bool> write(QString key, QString value) override {
        if (refuse) co_return false;
        co_return co_await MemorySecretStore::write(key, value);
    }
};
} // namespace

Q_DECLARE_METATYPE(SimReply)

class TestAuthService : public QObject {
    Q_OBJECT
private slots:
    void loginSucceedsAndPersists() {
        CloudFixture f;
        QVERIFY(f.loginDemo(DealerEnvType::gray));
        const SimRequest sent = f.cloud.requestsTo(kLogin).last();
        // Compared byte for byte, so the order of the fields and the absence of spaces are part of
        // what is checked.
        QCOMPARE(sent.body, QByteArray(R"({"email":"demo@dravenly.test","password":"demo1234","client_type":"pc"})"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(f.auth.user()->id, QString("10001"));
        QCOMPARE(f.auth.user()->company, QString("Dravenly Demo Dealer"));
        QVERIFY(f.cloud.isValidAccessToken(*f.auth.accessToken()));
        QCOMPARE(f.auth.env(), DealerEnvType::gray);
        // Tokens live in the secret store only.
        QCOMPARE(f.secrets->values().value("auth_access_token"), *f.auth.accessToken());
        QCOMPARE(f.secrets->values().value("auth_refresh_token"), *f.auth.refreshToken());
        QVERIFY(!f.prefs->contains("auth_access_token") && !f.prefs->contains("auth_refresh_token"));
        // Looks at the values and not the keys, so an access token saved under some other name
        // would be found too.
        for (const QVariant& v : f.prefs->values()) QVERIFY(v.toString() != *f.auth.accessToken());
        QCOMPARE(f.prefs->getString("auth_user_email"), QString("demo@dravenly.test"));
        // The stored index is 0 for test, 1 for gray and 2 for prod. The boolean next to it is
        // false for test alone, so gray is saved as 1 and true.
        QCOMPARE(f.prefs->getInt("auth_dealer_env"), 1);
        QCOMPARE(f.prefs->getBool("auth_use_prod_env"), true);
    }

    void loginWithoutUserTakesTheTypedEmail() {
        CloudFixture f;
        QVERIFY(f.loginAs(DealerEnvType::test, QByteArray(), "tok"));
        // With no user in the reply, the address typed at login serves as both email and name.
        QCOMPARE(*f.auth.user(), (AuthUser{"", "typed@dealer.test", "typed@dealer.test", ""}));
        QCOMPARE(f.prefs->getBool("auth_use_prod_env"), false);
    }

    void loginErrors_data() {
        QTest::addColumn<SimReply>("reply");
        QTest::addColumn<QString>("key");
        // The text is pasted into the JSON unescaped, so it must not contain quotes or
        // backslashes.
        auto detail = [](int status, const char* d) { return SimReply::json(QByteArray("{\"detail\":\"") + d + "\"}", status); };
        QTest::newRow("401 account_disabled") << detail(401, "account_disabled") << "loginErrAccountDisabled";
        QTest::newRow("403 user_not_found") << detail(403, "user_not_found") << "loginErrAccountNotFound";
        QTest::newRow("401 wrong_password") << detail(401, "wrong_password") << "loginErrWrongPassword";
        // The codes are matched with their case: in capitals a known code is not recognised and
        // the general key for a refused login is used.
        QTest::newRow("401 capitals") << detail(401, "USER_NOT_FOUND") << "loginErrInvalidCredentials";
        QTest::newRow("403 no detail") << SimReply::json("{}", 403) << "loginErrInvalidCredentials";
        QTest::newRow("401 text body") << SimReply::text("denied", 401) << "loginErrInvalidCredentials";
        QTest::newRow("404") << SimReply::json("{}", 404) << "loginErrAccountNotFound";
        // The wait is rounded up to whole minutes and appended to the key: 90 s is 1.5 minutes and
        // gives 2, 60 s gives 1, 61 s gives 2.
        QTest::newRow("429 90 s") << withHeader(SimReply::json("{}", 429), "Retry-After", "90") << "loginErrTooManyAttempts:2";
        QTest::newRow("429 60 s") << withHeader(SimReply::json("{}", 429), "Retry-After", "60") << "loginErrTooManyAttempts:1";
        QTest::newRow("429 61 s") << withHeader(SimReply::json("{}", 429), "Retry-After", "61") << "loginErrTooManyAttempts:2";
        // A wait of zero gives the key without a number, as do the date form of the header and a
        // missing header.
        QTest::newRow("429 0 s") << withHeader(SimReply::json("{}", 429), "Retry-After", "0") << "loginErrTooManyAttemptsGeneric";
        QTest::newRow("429 date") << withHeader(SimReply::json("{}", 429), "Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT")
                                  << "loginErrTooManyAttemptsGeneric";
        QTest::newRow("429 none") << SimReply::json("{}", 429) << "loginErrTooManyAttemptsGeneric";
        QTest::newRow("500") << SimReply::json("{}", 500) << "loginErrNetworkError";
        SimReply late = SimReply::json(R"({"access_token":"a"})");
        // Far beyond the 300 ms limit of the fixture in loginErrors(), so the client gives up
        // before the reply arrives.
        late.delayMs = 2000;
        QTest::newRow("time-out") << late << "loginErrNetworkError";
        SimReply refused;
        refused.refuse = true;
        QTest::newRow("connection dropped") << refused << "loginErrNetworkError";
        QTest::newRow("200 html") << SimReply::gatewayPage() << "loginErrUnknown";
        // Status 200 alone is not a login: the access token has to be there as a non-empty string.
        // This row and the two after it break that rule in different ways.
        QTest::newRow("200 no token") << SimReply::json(R"({"refresh_token":"r","user":{}})") << "loginErrUnknown";
        QTest::newRow("200 empty token") << SimReply::json(R"({"access_token":"","refresh_token":"r"})") << "loginErrUnknown";
        QTest::newRow("200 token a number") << SimReply::json(R"({"access_token":5})") << "loginErrUnknown";
    }
    void loginErrors() {
        QFETCH(SimReply, reply);
        QFETCH(QString, key);
        CloudFixture f(300ms);
        // Signs in another dealer first, with values that differ from those of the failing
        // attempt, so that anything overwritten would show.
        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"1","email":"old@x"})", "old-token"));
        f.cloud.scriptReply("POST", kLogin, reply);
        // Counted after the first login, which used the same path; the attempt under test may add
        // exactly one request.
        const qsizetype sent = f.cloud.requestsTo(kLogin).size();
        const auto got = await(f.auth.login("new@x", DealerEnvType::test, "pw"));
        QCOMPARE(got, std::optional<QString>(key));
        QCOMPARE(f.cloud.requestsTo(kLogin).size(), sent + 1); // a dropped connection is not answered by a second send
        // A failed login keeps the session and leaves its env in memory only.
        QCOMPARE(f.auth.accessToken(), std::optional<QString>("old-token"));
        QCOMPARE(f.auth.user()->email, QString("old@x"));
        QCOMPARE(f.auth.env(), DealerEnvType::test);
        QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
    }

    void demoAccountRefusals() {
        CloudFixture f;
        // Nothing is scripted, so the simulated cloud judges the account itself: a known address
        // with a wrong password and an unknown address with the right one give different keys.
        QCOMPARE(await(f.auth.login("demo@dravenly.test", DealerEnvType::prod, "nope")),
                 std::optional<QString>("loginErrWrongPassword"));
        QCOMPARE(await(f.auth.login("who@x", DealerEnvType::prod, "demo1234")),
                 std::optional<QString>("loginErrAccountNotFound"));
    }

    void overlappingRefreshesShareOneRequest() {
        CloudFixture f;
        QVERIFY(f.loginDemo());
        const QString oldAccess = *f.auth.accessToken();
        // Keeps the first refresh in flight long enough for the other two calls to join it.
        f.cloud.holdNext("POST", kRefresh);
        auto t1 = f.auth.refreshAccessToken();
        auto t2 = f.auth.refreshAccessToken();
        auto t3 = f.auth.refreshAccessToken();
        QTRY_COMPARE(f.cloud.heldCount(), 1);
        QVERIFY(f.auth.isRefreshing());
        // The call that sent the request is not counted as a waiter, so three calls give 2.
        QCOMPARE(f.auth.refreshWaiterCount(), 2);
        f.cloud.releaseHeld();
        QCOMPARE(await(std::move(t1)), RefreshResult::success);
        QCOMPARE(await(std::move(t2)), RefreshResult::success);
        QCOMPARE(await(std::move(t3)), RefreshResult::success);
        QCOMPARE(f.cloud.refreshCount(), 1);
        QVERIFY(*f.auth.accessToken() != oldAccess);
        QVERIFY(f.cloud.isValidAccessToken(*f.auth.accessToken()));
        // The new refresh token has to reach the store as well, because the next start reads it
        // from there.
        QCOMPARE(f.secrets->values().value("auth_refresh_token"), *f.auth.refreshToken());
        // The refresh request carries no bearer token.
        QVERIFY(!f.cloud.requestsTo(kRefresh).last().header("Authorization"));
        // Must be false again once the results are out, or a later call would wait for a request
        // that is already over.
        QVERIFY(!f.auth.isRefreshing());
    }

    void overlappingRefusalAndNetworkError() {
        {
            CloudFixture f;
            // Signing in on gray makes the reset to prod visible in the checks below.
            QVERIFY(f.loginDemo(DealerEnvType::gray));
            f.cloud.scriptReply("POST", kRefresh, SimReply::json(R"({"detail":"token_revoked"})", 401));
            f.cloud.holdNext("POST", kRefresh);
            auto t1 = f.auth.refreshAccessToken();
            auto t2 = f.auth.refreshAccessToken();
            auto t3 = f.auth.refreshAccessToken();
            QTRY_COMPARE(f.cloud.heldCount(), 1);
            f.cloud.releaseHeld();
            QCOMPARE(await(std::move(t1)), RefreshResult::sessionExpired);
            // Only the call that sent the request learns why the session ended; the waiters get a
            // plain failure. A caller therefore cannot take the reason from a waiter's result.
            QCOMPARE(await(std::move(t2)), RefreshResult::failed);
            QCOMPARE(await(std::move(t3)), RefreshResult::failed);
            QCOMPARE(f.cloud.refreshCount(), 1);
            QVERIFY(!f.auth.user() && !f.auth.accessToken() && !f.auth.refreshToken());
            QCOMPARE(f.auth.env(), DealerEnvType::prod);
            QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
            QCOMPARE(f.prefs->getBool("auth_use_prod_env"), true);
            for (const QString& k : userKeys()) QVERIFY(!f.prefs->contains(k));
            QVERIFY(f.secrets->values().isEmpty());
        }
        {
            CloudFixture f(300ms);
            QVERIFY(f.loginDemo());
            const QString access = *f.auth.accessToken();
            // Held and never released: the time-out ends it. Unlike a refusal, a network error is
            // reported to the waiter as it is, and the session stays.
            f.cloud.holdNext("POST", kRefresh);
            auto t1 = f.auth.refreshAccessToken();
            auto t2 = f.auth.refreshAccessToken();
            QCOMPARE(await(std::move(t1)), RefreshResult::networkError);
            QCOMPARE(await(std::move(t2)), RefreshResult::networkError);
            QCOMPARE(f.auth.accessToken(), std::optional<QString>(access));
            QVERIFY(f.auth.user());
        }
    }

    void refreshOvertakenByLogoutOrLogin() {
        {
            CloudFixture f;
            QVERIFY(f.loginDemo());
            f.cloud.holdNext("POST", kRefresh);
            auto t = f.auth.refreshAccessToken();
            // The request must have reached the cloud before the logout, or the two would not
            // overlap.
            QTRY_COMPARE(f.cloud.heldCount(), 1);
            await(f.auth.logout());
            f.cloud.releaseHeld(); // the cloud still hands out a new pair
            QCOMPARE(await(std::move(t)), RefreshResult::failed);
            QVERIFY(!f.auth.user() && !f.auth.accessToken() && !f.auth.refreshToken());
            // The reply arrives with a usable pair, but its session is gone. Saving it would bring
            // back a dealer who has signed out.
            QVERIFY(f.secrets->values().isEmpty());
            for (const QString& k : userKeys()) QVERIFY(!f.prefs->contains(k));
        }
        {
            CloudFixture f;
            QVERIFY(f.loginDemo());
            f.cloud.scriptReply("POST", kRefresh, SimReply::json(R"({"detail":"token_revoked"})", 401));
            f.cloud.holdNext("POST", kRefresh);
            auto t = f.auth.refreshAccessToken();
            QTRY_COMPARE(f.cloud.heldCount(), 1);
            // A different dealer signs in while the old session's refresh is still held, so the
            // refusal released below belongs to a session that no longer exists.
            QVERIFY(f.loginAs(DealerEnvType::gray, R"({"id":"2","email":"b@x"})", "at-b", "rt-b"));
            f.cloud.releaseHeld();
            // The old session's refusal must not log the new dealer out.
            QCOMPARE(await(std::move(t)), RefreshResult::success);
            QCOMPARE(f.auth.accessToken(), std::optional<QString>("at-b"));
            QCOMPARE(f.auth.refreshToken(), std::optional<QString>("rt-b"));
            QCOMPARE(f.auth.env(), DealerEnvType::gray);
            QCOMPARE(f.secrets->values().value("auth_refresh_token"), QString("rt-b"));
            QCOMPARE(f.prefs->getString("auth_user_email"), QString("b@x"));
        }
    }

    void refreshOutcomes_data() {
        QTest::addColumn<SimReply>("reply");
        QTest::addColumn<RefreshResult>("result");
        QTest::addColumn<bool>("kept");
        auto detail = [](int status, const QByteArray& body) { return SimReply::json(body, status); };
        QTest::newRow("403 password_changed") << detail(403, R"({"detail":"password_changed"})") << RefreshResult::passwordChanged << false;
        // The code is searched for inside the text, so words around it do no harm. The next row
        // shows that the message field is read too.
        QTest::newRow("401 session_expired") << detail(401, R"({"detail":"x session_expired y"})") << RefreshResult::sessionExpired << false;
        QTest::newRow("401 message account_disabled") << detail(401, R"({"message":"account_disabled"})") << RefreshResult::accountDisabled << false;
        QTest::newRow("401 other") << detail(401, R"({"detail":"nope"})") << RefreshResult::failed << false;
        // The same result as in the row above, yet the session is kept here: a 401 without a known
        // code ends it, while a server error or an unusable reply does not. RefreshResult::failed
        // alone does not say whether the dealer is still signed in.
        QTest::newRow("500") << detail(500, R"({"detail":"boom"})") << RefreshResult::failed << true;
        QTest::newRow("empty body") << SimReply::json("") << RefreshResult::failed << true;
        QTest::newRow("no access_token") << SimReply::json(R"({"refresh_token":"r2"})") << RefreshResult::failed << true;
        QTest::newRow("text reply") << SimReply::text("ok") << RefreshResult::failed << true;
        SimReply cut = SimReply::json(R"({"access_token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})");
        // A body broken off on the way counts as a network error, while a complete body without a
        // usable token counts as failed.
        cut.cutAfterBytes = 5;
        QTest::newRow("cut mid-body") << cut << RefreshResult::networkError << true;
        SimReply late = SimReply::json(R"({"access_token":"a"})");
        late.delayMs = 2000;
        QTest::newRow("time-out") << late << RefreshResult::networkError << true;
    }
    void refreshOutcomes() {
        QFETCH(SimReply, reply);
        QFETCH(RefreshResult, result);
        QFETCH(bool, kept);
        CloudFixture f(300ms);
        // Signed in on test, so that a kept environment can be told from one reset to prod.
        QVERIFY(f.loginDemo(DealerEnvType::test));
        const auto access = f.auth.accessToken();
        f.cloud.scriptReply("POST", kRefresh, reply);
        QCOMPARE(await(f.auth.refreshAccessToken()), result);
        if (kept) {
            QCOMPARE(f.auth.accessToken(), access);
            QVERIFY(f.auth.user());
            QCOMPARE(f.auth.env(), DealerEnvType::test);
            QCOMPARE(f.secrets->values().value("auth_access_token"), *access);
        } else {
            QVERIFY(!f.auth.accessToken() && !f.auth.user());
            QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
            QVERIFY(!f.prefs->contains("auth_user_email"));
        }
    }

    void refreshKeepsTheOldRefreshTokenAndMergesTheUser() {
        CloudFixture f;
        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"1","email":"e@x","name":"N","company":"C"})", "a1", "r1"));
        // The reply brings no new refresh token and only part of the user. The old token r1 stays,
        // the number 9 becomes the id "9", C2 replaces C, and email and name are carried over from
        // the login.
        f.cloud.scriptReply("POST", kRefresh,
                            SimReply::json(R"({"access_token":"a2","refresh_token":"","user":{"company":"C2","id":9}})"));
        QCOMPARE(await(f.auth.refreshAccessToken()), RefreshResult::success);
        QCOMPARE(f.auth.accessToken(), std::optional<QString>("a2"));
        QCOMPARE(f.auth.refreshToken(), std::optional<QString>("r1"));
        QCOMPARE(*f.auth.user(), (AuthUser{"9", "e@x", "N", "C2"}));
        QCOMPARE(f.cloud.requestsTo(kRefresh).last().body, QByteArray(R"({"refresh_token":"r1"})"));
        QCOMPARE(f.prefs->getString("auth_user_company"), QString("C2"));
    }

    void noRefreshTokenSendsNothing() {
        CloudFixture f;
        // Nobody has signed in, so the call ends before a request is made.
        QCOMPARE(await(f.auth.refreshAccessToken()), RefreshResult::failed);
        QCOMPARE(f.cloud.refreshCount(), 0);
    }

    void logoutForgetsEverything() {
        CloudFixture f;
        // The test environment is chosen because the logout must reset it, in memory and as index
        // 2 in the preferences.
        QVERIFY(f.loginDemo(DealerEnvType::test));
        await(f.auth.logout());
        QVERIFY(!f.auth.user() && !f.auth.accessToken() && !f.auth.refreshToken());
        QCOMPARE(f.auth.env(), DealerEnvType::prod);
        QVERIFY(f.secrets->values().isEmpty());
        QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
    }

    void withoutCredentialStoreNothingIsPersisted() {
        CloudFixture f;
        // Set before the login, so that the attempt to save meets the missing store.
        f.secrets->setAvailable(false);
        QVERIFY(f.loginDemo());
        QVERIFY(f.auth.accessToken()); // the session works for this run
        QVERIFY(f.secrets->values().isEmpty());
        // The profile is held back together with the tokens; otherwise the preferences would name
        // a dealer whose session cannot be restored.
        QVERIFY(!f.prefs->contains("auth_user_email"));

        CloudFixture next;
        // This fixture has a cloud of its own, so its refresh count of zero speaks for the restore
        // alone.
        next.secrets->setAvailable(false);
        *next.prefs = *f.prefs;
        await(next.auth.restoreSession());
        QVERIFY(!next.auth.user());
        QCOMPARE(next.cloud.refreshCount(), 0);
    }

    void aRefusedSaveLeavesNoEarlierPair() {
        CloudFixture f;
        auto store = std::make_shared<RefusingWrites>();
        f.auth.setSecretStore(store);
        QVERIFY(f.loginDemo());
        // The two items are the access token and the refresh token.
        QCOMPARE(store->values().size(), 2);
        store->refuse = true;
        // The login itself still succeeds; only saving it fails. The earlier pair is then deleted,
        // which this store still allows.
        QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"2","email":"b@x"})", "at-b", "rt-b"));
        // Otherwise the next start would restore the demo dealer's session.
        QVERIFY(store->values().isEmpty());
    }

    // The keyring is locked when the session should leave it (it answers the
    // deletes with success and keeps its items), either since the start of the
    // run or since the sign-in: the next start, with the keyring unlocked
    // again, must not bring that session back.
    void aSessionThatCouldNotLeaveTheStoreIsNotRestored_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("lockedAtStart");
        // Two moments of locking times three ways to end the session give six rows.
        for (const bool atStart : {false, true}) {
            const char* when = atStart ? ", locked before the start" : ", locked after the sign-in";
            QTest::addRow("sign-out%s", when) << "logout" << atStart;
            QTest::addRow("refresh refused%s", when) << "refused" << atStart;
            QTest::addRow("another dealer's session not saved%s", when) << "save" << atStart;
        }
    }
    void aSessionThatCouldNotLeaveTheStoreIsNotRestored() {
        QFETCH(QString, ending);
        QFETCH(bool, lockedAtStart);
        auto first = std::make_shared<LockableSecretStore>(100ms);
        std::shared_ptr<LockableSecretStore> store = first;
        {
            // Fills the keyring as an earlier run would, so that the case locked at the start has
            // a pair to find.
            CloudFixture earlier(300ms);
            earlier.auth.setSecretStore(first);
            QVERIFY(earlier.loginDemo());
            QCOMPARE(first->items().size(), 2);

            CloudFixture f(300ms);
            *f.prefs = *earlier.prefs;
            if (lockedAtStart) {
                // This run starts on a locked keyring and signs in on it.
                store = first->nextRun();
                // From here on store is the second run's view of the same items, and this is the
                // one that gets locked.
                store->lock();
                f.auth.setSecretStore(store);
                // The locked keyring yields no session, so the dealer has to sign in again.
                await(f.auth.restoreSession());
                QVERIFY(!f.auth.user());
                QVERIFY(f.loginDemo());
            } else {
                f.auth.setSecretStore(store);
                QVERIFY(f.loginDemo());
                // Locked only after the sign-in, so this run could still save its own session.
                store->lock();
            }
            QCOMPARE(store->items().size(), 2);
            if (ending == "logout") {
                await(f.auth.logout());
            } else if (ending == "refused") {
                f.cloud.scriptReply("POST", kRefresh, SimReply::json(R"({"detail":"token_revoked"})", 401));
                QCOMPARE(await(f.auth.refreshAccessToken()), RefreshResult::sessionExpired);
            } else {
                // A login that cannot be saved must void the stored pair too, or the next start
                // would bring back the dealer who was signed in before.
                QVERIFY(f.loginAs(DealerEnvType::prod, R"({"id":"2","email":"b@x"})", "at-b", "rt-b"));
            }
            QCOMPARE(store->items().size(), 2); // still in the keyring
            // The preferences can still be written while the keyring is locked, so the note that
            // the pair is void goes there.
            QCOMPARE(f.prefs->getBool(kVoidMarker), std::optional<bool>(true));

            auto unlocked = store->nextRun();
            CloudFixture next(300ms);
            *next.prefs = *f.prefs;
            next.auth.setSecretStore(unlocked);
            await(next.auth.restoreSession());
            QVERIFY(!next.auth.user() && !next.auth.accessToken());
            // The void pair is dropped without being sent, so the cloud sees no refresh at all.
            QCOMPARE(next.cloud.refreshCount(), 0);
            QVERIFY(unlocked->items().isEmpty()); // the void pair went

            // Only a saved session clears the marker; that one comes back.
            QVERIFY(next.loginDemo());
            QVERIFY(!next.prefs->contains(kVoidMarker));
            AuthService third;
            // Points at the cloud of the sign-in above, because the tokens were issued there and
            // another simulated cloud would not know them. The preferences are copied, as after a
            // real restart.
            pointSessionAt(third, next.cloud, std::make_shared<MemoryPreferences>(*next.prefs), unlocked->nextRun(), 300ms);
            await(third.restoreSession());
            QVERIFY(third.user());
            QCOMPARE(third.user()->email, next.cloud.account().email);
            // The restore before sent nothing, so this one refresh belongs to the third service.
            QCOMPARE(next.cloud.refreshCount(), 1);
        }
        // Checked once the fixtures are out of scope: work that outlasts them is given time to end
        // and may not run on into the next test.
        QTRY_COMPARE(guardedTasksRunning(), 0);
    }

    // A keyring that never answers costs the run one wait: the start does not
    // wait it out, and a sign-in and a sign-out after it do not ask again.
    void aStoreThatDoesNotAnswerIsAskedOnce() {
        // Declared outside the inner block, so that it outlives the service using it.
        auto store = std::make_shared<LockableSecretStore>(1500ms);
        // Ties the test to the default start budget; the bound on the start below only makes sense
        // while the budget is well under the 1500 ms given to the store.
        QCOMPARE(AuthServiceConfig().startStoreBudget, 300ms);
        {
            CloudFixture f(300ms);
            LogCapture log;
            f.auth.setSecretStore(store);
            // These two writes must come before the lock. They are the first two of the three
            // calls counted below.
            await(store->write("auth_refresh_token", "rt-stored"));
            await(store->write("auth_access_token", "at-stored"));
            f.prefs->setString("auth_user_email", "stored@x");
            store->lock();

            QElapsedTimer t;
            t.start();
            await(f.auth.restoreSession());
            // 900 ms lies between the budget of 300 ms and the 1500 ms of the store, so passing
            // shows that the start gave up on its own budget.
            QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
            QVERIFY(!f.auth.user());
            QCOMPARE(f.cloud.refreshCount(), 0);
            QVERIFY(log.has("[Auth] 系统凭据存储未及时响应，本次启动不恢复会话"));

            QVERIFY(f.loginDemo()); // the session works for this run
            QVERIFY(f.auth.accessToken());
            await(f.auth.logout());
            // The clock has run since before the restore. One full wait of 1500 ms plus a margin
            // of 1000 ms fits, while two waits would take 3000 ms and fail.
            QVERIFY2(t.elapsed() < 1500 + 1000, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(store->calls(), 3); // the two seeded writes and the start's first read
            QVERIFY(!store->available());
            QCOMPARE(log.count("[SecretStore] 系统凭据存储无响应，本次运行不再访问，会话不保存到本机"), 1);
            // The logout did not ask the store to delete anything, so the seeded token is still
            // there and the marker has to void it.
            QCOMPARE(store->items().value("auth_refresh_token"), QString("rt-stored"));
            QCOMPARE(f.prefs->getBool(kVoidMarker), std::optional<bool>(true));
        }
        QTRY_COMPARE(guardedTasksRunning(), 0);
    }

    // Restore: seeds a stored session, then restores in a fresh service.
    void restoreCases_data() {
        QTest::addColumn<QString>("storedRefresh");
        QTest::addColumn<bool>("storedAccess");
        QTest::addColumn<QVariant>("envIndex");
        QTest::addColumn<QVariant>("useProd");
        QTest::addColumn<SimReply>("reply");
        // "restored" is a session renewed by the refresh, "cleared" one that is removed from the
        // stores as well, "kept" one taken up from the stored values when the refresh brought no
        // verdict, and "empty" no session in memory.
        QTest::addColumn<QString>("expect"); // "restored", "cleared", "kept", "empty"
        QTest::addColumn<DealerEnvType>("env");
        const SimReply ok = SimReply::json(R"({"access_token":"a-new","refresh_token":"r-new","user":{"name":"Fresh"}})");
        SimReply late = ok;
        late.delayMs = 2000;
        // Without a stored token the environment is not taken over either: index 0 would be test,
        // but the result is prod.
        QTest::newRow("none stored") << "" << false << QVariant(0) << QVariant() << ok << "empty" << DealerEnvType::prod;
        QTest::newRow("refreshed") << "r-old" << true << QVariant(1) << QVariant() << ok << "restored" << DealerEnvType::gray;
        // An index outside 0 to 2 is read as prod.
        QTest::newRow("env 7 is prod") << "r-old" << true << QVariant(7) << QVariant() << ok << "restored" << DealerEnvType::prod;
        // With no index stored, the boolean decides, and false means test.
        QTest::newRow("only use_prod false") << "r-old" << true << QVariant() << QVariant(false) << ok << "restored" << DealerEnvType::test;
        QTest::newRow("401") << "r-old" << true << QVariant(0) << QVariant() << SimReply::json(R"({"detail":"token_revoked"})", 401)
                             << "cleared" << DealerEnvType::prod;
        // An empty reply ends the session at the start, although the same reply to a refresh in a
        // running session keeps it. A body that is not JSON, tested further down, keeps it in
        // both.
        QTest::newRow("empty reply") << "r-old" << true << QVariant(0) << QVariant() << SimReply::json("") << "cleared" << DealerEnvType::prod;
        QTest::newRow("offline") << "r-old" << true << QVariant(0) << QVariant() << late << "kept" << DealerEnvType::test;
        QTest::newRow("500") << "r-old" << true << QVariant(1) << QVariant() << SimReply::json("{}", 500) << "kept" << DealerEnvType::gray;
        QTest::newRow("not json") << "r-old" << true << QVariant(1) << QVariant() << SimReply::text("hello") << "kept" << DealerEnvType::gray;
        // Offline, the session can only go on with a stored access token. With none there is no
        // session, but the environment still comes from the preferences.
        QTest::newRow("offline, no access token") << "r-old" << false << QVariant(0) << QVariant() << late << "empty" << DealerEnvType::test;
    }
    void restoreCases() {
        QFETCH(QString, storedRefresh);
        QFETCH(bool, storedAccess);
        QFETCH(QVariant, envIndex);
        QFETCH(QVariant, useProd);
        QFETCH(SimReply, reply);
        QFETCH(QString, expect);
        QFETCH(DealerEnvType, env);
        CloudFixture f(300ms);
        if (!storedRefresh.isEmpty()) await(f.secrets->write("auth_refresh_token", storedRefresh));
        if (storedAccess) await(f.secrets->write("auth_access_token", ""));
        if (envIndex.isValid()) f.prefs->setInt("auth_dealer_env", envIndex.toInt());
        if (useProd.isValid()) f.prefs->setBool("auth_use_prod_env", useProd.toBool());
        // The profile is written in every row, also where no token is stored, which shows that a
        // profile alone does not make a session.
        f.prefs->setString("auth_user_id", "u1");
        f.prefs->setString("auth_user_email", "stored@x");
        f.prefs->setString("auth_user_name", "Stored");
        f.prefs->setString("auth_user_company", "SC");
        // Has to be in place before the restore, which sends its refresh at once if a token is
        // stored.
        f.cloud.scriptReply("POST", kRefresh, reply);

        await(f.auth.restoreSession());
        QCOMPARE(f.auth.env(), env);
        if (expect == "restored") {
            QCOMPARE(f.cloud.requestsTo(kRefresh).last().body, QByteArray(R"({"refresh_token":"r-old"})"));
            QCOMPARE(f.auth.accessToken(), std::optional<QString>("a-new"));
            QCOMPARE(f.auth.refreshToken(), std::optional<QString>("r-new"));
            // Only the name comes from the reply; id, email and company are filled in from the
            // stored profile.
            QCOMPARE(*f.auth.user(), (AuthUser{"u1", "stored@x", "Fresh", "SC"}));
            QCOMPARE(f.secrets->values().value("auth_refresh_token"), QString("r-new"));
            // The environment is written back as a proper index: the stored 7 becomes 2, and the
            // row that had only the boolean now has 0.
            QCOMPARE(f.prefs->getInt("auth_dealer_env"), qint64(env));
        } else if (expect == "cleared") {
            QVERIFY(!f.auth.user() && !f.auth.accessToken());
            QVERIFY(f.secrets->values().isEmpty());
            QVERIFY(!f.prefs->contains("auth_user_email"));
            QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
        } else if (expect == "kept") {
            QCOMPARE(f.auth.accessToken(), std::optional<QString>(""));
            QCOMPARE(f.auth.refreshToken(), std::optional<QString>("r-old"));
            QCOMPARE(*f.auth.user(), (AuthUser{"u1", "stored@x", "Stored", "SC"}));
        } else {
            QVERIFY(!f.auth.user() && !f.auth.accessToken());
            // Only the row without a refresh token sends nothing and resets the stored
            // environment. The offline row also ends without a session, but it did send a request.
            if (storedRefresh.isEmpty()) {
                QCOMPARE(f.cloud.refreshCount(), 0);
                QCOMPARE(f.prefs->getInt("auth_dealer_env"), 2);
                QCOMPARE(f.prefs->getBool("auth_use_prod_env"), true);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_AuthService.moc"
