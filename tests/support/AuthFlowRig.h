#pragma once
// The vehicle authentication flow against the simulated vehicle and cloud, in
// process: a fresh provider scope whose adb runner, dealer client, scanner and
// connection manager point at the simulators with short time limits, the demo
// dealer logged in, the log captured. The flow's questions are answered by a
// script unless a test hands in the real dialogs.

#include "AppTestFixture.h"
#include "CloudFixture.h"
#include "InstanceOverride.h"
#include "LogCapture.h"
#include "OutcomeWaits.h"
#include "SimCloud.h"
#include "SimVehicle.h"
#include "SimVehicleFixture.h"
#include "WaitCheck.h"
#include "cloud/AuthNotifier.h"
#include "cloud/AuthService.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"
#include "ota/OtaFlashStatusBoard.h"
#include "vehicle/AdbAuthenticator.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/AuthDialogs.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"
#include "vehicle/VehicleAuthFlow.h"
#include "core/VehicleSession.h"

#include <QCoro/QCoroSignal>
#include <QTcpServer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

// The demo records of the simulated cloud.
inline const QString kDemoSn = QStringLiteral("ZUV-DEMO000001A1B2");
inline const QString kDemoCode = QStringLiteral("demo-adb-a1b2");
inline const QString kDemoSerial = QStringLiteral("ZUV-1B2");

// Answers the flow's questions from a script and writes down what was asked.
class ScriptedDialogs : public QObject, public AuthDialogs {
public:
    struct Asked {
        QString dialog;
        QString detail; // the notice, the message, the list
    };
    QList<Asked> asked;
    QList<std::optional<QString>> suffixes; // one per suffix question; none when used up
    std::optional<QString> choice;
    std::optional<QString> manualCode;
    QList<NotFoundAction> notFound;
    bool takeOver = false;
    bool retryAfterFailure = false;
    // Questions kept open until release() or closeQuestions(), each name once.
    QStringList holdOn;
    NotifierBase released;
    // How often the flow closed the questions, and how many were open then.
    int closings = 0;
    int closedOpen = 0;

    void release() { emit released.changed(); }
    void closeQuestions() override {
        ++closings;
        if (_waiting == 0) return;
        closedOpen += _waiting;
        ++_closedGeneration;
        emit released.changed();
    }
    QStringList names() const {
        QStringList n;
        for (const Asked& a : asked) n << a.dialog;
        return n;
    }

    // A closed question answers as a dismissed one: none, cancel or false.
    QCoro::Task<std::optional<QString>> showSnSuffixInputDialog() override {
        const bool answered = co_await ask(QStringLiteral("suffix"), {});
        if (!answered) co_return std::nullopt;
        co_return suffixes.isEmpty() ? std::nullopt : suffixes.takeFirst();
    }
    QCoro::Task<std::optional<QString>> showVehicleSelectDialog(QList<TrevimSnEntry> entries) override {
        QStringList list;
        for (const auto& e : entries) list << e.trevimSn + QLatin1Char('/') + QString::number(e.bindStatus);
        const bool answered = co_await ask(QStringLiteral("select"), list.join(QLatin1Char(',')));
        if (!answered) co_return std::nullopt;
        co_return choice;
    }
    QCoro::Task<std::optional<QString>> showManualTokenDialog(QString notice) override {
        const bool answered = co_await ask(QStringLiteral("manual"), notice);
        if (!answered) co_return std::nullopt;
        co_return manualCode;
    }
    QCoro::Task<NotFoundAction> showNotFoundDialog(QString message, QString titleKey, NotFoundForm form) override {
        const QString name = form == NotFoundForm::refusal        ? QStringLiteral("refusal")
                             : form == NotFoundForm::failedSearch ? QStringLiteral("searchFailed")
                                                                  : QStringLiteral("notFound");
        const bool answered = co_await ask(name, titleKey + QLatin1Char('|') + message);
        if (!answered) co_return NotFoundAction::cancel;
        co_return notFound.isEmpty() ? NotFoundAction::cancel : notFound.takeFirst();
    }
    QCoro::Task<bool> confirmBleTakeover() override {
        const bool answered = co_await ask(QStringLiteral("ble"), {});
        if (!answered) co_return false;
        co_return takeOver;
    }
    QCoro::Task<bool> showAuthFailedDialog() override {
        const bool answered = co_await ask(QStringLiteral("authFailed"), {});
        if (!answered) co_return false;
        co_return retryAfterFailure;
    }
    QCoro::Task<void> showDeviceOfflineDialog() override { co_await ask(QStringLiteral("offline"), {}); }

private:
    int _waiting = 0;
    int _closedGeneration = 0;
    // false when the question was closed rather than answered.
    QCoro::Task<bool> ask(QString dialog, QString detail) {
        asked.append({dialog, detail});
        if (!holdOn.removeOne(dialog)) co_return true;
        ++_waiting;
        const int generation = _closedGeneration;
        co_await qCoro(&released, &NotifierBase::changed);
        --_waiting;
        co_return generation == _closedGeneration;
    }
};

// A flash as the flash notifiers will report it.
struct RecordedFlash : OtaFlashStatusSource {
    QString serial;
    std::optional<QString> target;
    OTAStatus status = OTAStatus::idle;
    QString flashSerial() const override { return serial; }
    std::optional<QString> flashTargetSerial() const override { return target; }
    OTAStatus flashStatus() const override { return status; }
    void set(OTAStatus s) {
        status = s;
        otaFlashStatusBoard().sourceChanged();
    }
};

// The current scope's adb runner, authenticator, dealer client (on
// dealerPort), scanner and connection manager aimed at a simulated vehicle,
// in process or not, with short time limits.
inline void pointVehicleLinkAtSimulator(quint16 dealerPort, std::chrono::milliseconds scanPeriod = 150ms) {
    ProviderScope& s = ProviderScope::current();
    const AdbClient::Options adbOptions = simAdbOptions();
    AdbClient& adb =
        s.obtain<AdbClient>(QStringLiteral("adbClient"), [&] { return std::make_unique<AdbClient>(adbOptions); });
    AdbAuthTimings at;
    at.afterKill = 20ms;
    at.afterStart = 20ms;
    at.codeDelay = 50ms;
    at.authAnswer = 3s;
    s.obtain<AdbAuthenticator>(QStringLiteral("adbAuthenticator"),
                               [&] { return std::make_unique<AdbAuthenticator>(adb, at); });
    DealerClient::Options d;
    d.port = dealerPort;
    d.settleDelay = 20ms;
    d.defaultTimeout = 3s;
    s.obtain<DealerClient>(QStringLiteral("dealerClient"), [&] { return std::make_unique<DealerClient>(d); });
    s.obtain<AdbScanner>(QStringLiteral("adbScanner"), [&] { return std::make_unique<AdbScanner>(adb, scanPeriod); });
    ConnectionTimings ct;
    ct.statusPushWait = 400ms;
    ct.shellSettle = 20ms;
    connectionProvider().setTimings(ct);
    zuvApi().setTimeouts(3s, 3s);
}

// The link down and the scans over, before the scope goes.
inline void endVehicleLink(ProviderScope& scope) {
    connectionProvider().disconnect();
    // The scanner goes first, between two of its reads: at 150 ms a read
    // could otherwise start inside the drain and stay suspended at exit.
    CHECK_WAITED(QTest::qWaitFor([] { return !adbScannerProvider().isBusy(); }, 5000));
    scope.reset(QStringLiteral("adbScanner"));
    AppTestFixture::endDeviceScans();
}

struct AuthFlowRig : TestInstances {
    std::unique_ptr<SimCloud> cloud = std::make_unique<SimCloud>();
    std::unique_ptr<SimVehicle> sim = std::make_unique<SimVehicle>();
    std::unique_ptr<ProviderScope> scope;
    quint16 dealerPort = 0;
    ScriptedDialogs scripted;
    AuthDialogs* dialogs = &scripted;
    bool dialogShown = false;
    QList<bool> dialogShownWrites;
    std::unique_ptr<VehicleAuthFlow> flow;

    // scanPeriod: the scanner's; the product's 3 s where the age of its list matters.
    explicit AuthFlowRig(std::chrono::milliseconds scanPeriod = 150ms) {
        cloud->start(0);
        scope = std::make_unique<ProviderScope>();
        pointSessionAt(authService(), *cloud, prefs, secrets);
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            dealerPort = probe.serverPort();
        }
        pointVehicleLinkAtSimulator(dealerPort, scanPeriod);
    }
    ~AuthFlowRig() {
        flow.reset();
        endVehicleLink(*scope);
        scope.reset();
        sim.reset();
    }

    // A vehicle whose business SN differs from its adb serial, as on the road.
    SimVehicleSpec vehicle(const QString& serial = kDemoSerial, const QString& sn = kDemoSn,
                           const QString& code = kDemoCode) const {
        SimVehicleSpec v;
        v.serial = serial;
        v.authCode = code;
        v.requiresAuth = true;
        v.dealerPort = dealerPort;
        v.notifyIntervalMs = 100;
        v.deviceInfo = Json{{"sn", sn.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "2.3.1"},
                            {"region", "EUR"}};
        return v;
    }
    // Another vehicle: firmware without the dealer service, so that it needs no port of its own.
    SimVehicleSpec otherVehicle(const QString& serial, const QString& code) const {
        SimVehicleSpec v;
        v.serial = serial;
        v.authCode = code;
        v.requiresAuth = true;
        v.dealerService = false;
        return v;
    }

    bool login() {
        return QCoro::waitFor(authProvider().login(cloud->account().email, DealerEnvType::prod, cloud->account().password));
    }
    // The frame's first frame: the flow is made, listens and checks once.
    void startFlow() {
        flow = std::make_unique<VehicleAuthFlow>(*dialogs, VehicleAuthFlow::Frame{[this](bool shown) {
                                                     dialogShown = shown;
                                                     dialogShownWrites << shown;
                                                 }});
        flow->listen();
        flow->checkAndConnect();
    }
    // Waits for the next scan that lists exactly these serials.
    bool scanned(const QStringList& serials) {
        return QTest::qWaitFor(
            [&] {
                QStringList now;
                for (const AdbDevice& d : adbScannerProvider().state()) now << d.serial;
                return now == serials;
            },
            outcomewait::kMs);
    }
    DeviceTcpState link() const { return connectionProvider().state(); }
    bool linkBecomes(DeviceTcpState s, int ms = outcomewait::kMs) {
        return QTest::qWaitFor([&] { return connectionProvider().state() == s; }, ms);
    }
    std::optional<QString> storedSuffix() const { return prefs->getString(VehicleAuthFlow::suffixPreferenceKey); }
    // The codes the vehicle was sent through "shell auth".
    QStringList codesSent() const {
        QStringList codes;
        for (const SimAdbCall& c : sim->callsWithKey(QStringLiteral("shell auth")))
            codes << QString::fromUtf8(c.stdinData).trimmed();
        return codes;
    }
    // The codes one vehicle was sent through "shell auth".
    QStringList codesReceivedBy(const QString& serial) const {
        QStringList codes;
        for (const SimAdbCall& c : sim->callsTo(serial))
            if (c.key() == QLatin1String("shell auth")) codes << QString::fromUtf8(c.stdinData).trimmed();
        return codes;
    }
    // Returns once the scanner has published its next list, when its list
    // is the freshest it will be for the next period.
    bool nextScan(int ms = outcomewait::kMs) {
        QSignalSpy published(&adbScannerProvider(), &NotifierBase::changed);
        return published.wait(ms);
    }
    QStringList cloudCalls() const {
        QStringList paths;
        for (const SimRequest& r : cloud->journal()) {
            if (r.path.contains(QLatin1String("/trevim/trevim_info")))
                paths << QStringLiteral("info:") + r.queryValue(QStringLiteral("trevim_sn")).value_or(QString());
            else if (r.path.contains(QLatin1String("/trevim/trevim_sn_list")))
                paths << QStringLiteral("search:") + r.queryValue(QStringLiteral("postfix_trevim_sn")).value_or(QString());
        }
        return paths;
    }
    bool logged(const QString& part) const {
        for (const QString& l : *log)
            if (l.contains(part)) return true;
        return false;
    }
};
