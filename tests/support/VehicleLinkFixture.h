#pragma once
// A vehicle link against the simulated vehicle and cloud, in process: a fresh
// provider scope whose adb runner, dealer client, scanner and connection
// manager point at the simulators with short time limits, the demo dealer's
// session aimed at the simulated cloud, the log captured; and the steps that
// link a vehicle the way the frame does (selected serial, then
// ConnectionNotifier.connect, the identity stored) without the frame's flow.
// The rigs of the flows and pages hold one.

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
#include "cloud/ZuvApi.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SecretStore.h"
#include "core/SimpleLogger.h"
#include "ota/OtaFlashStatusBoard.h"
#include "vehicle/AdbAuthenticator.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"
#include "vehicle/DealerClient.h"
#include "core/VehicleSession.h"

#include <QCoro/QCoroSignal>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

// The demo records of the simulated cloud.
inline const QString kDemoSn = QStringLiteral("ZUV-DEMO000001A1B2");
inline const QString kDemoCode = QStringLiteral("demo-adb-a1b2");
inline const QString kDemoSerial = QStringLiteral("ZUV-1B2");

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

struct VehicleLinkFixture : TestInstances {
    std::unique_ptr<SimCloud> cloud = std::make_unique<SimCloud>();
    std::unique_ptr<SimVehicle> sim = std::make_unique<SimVehicle>();
    std::unique_ptr<ProviderScope> scope;
    quint16 dealerPort = 0;

    // scanPeriod: the scanner's; the product's 3 s where the age of its list matters.
    explicit VehicleLinkFixture(std::chrono::milliseconds scanPeriod = 150ms) {
        cloud->start(0);
        scope = std::make_unique<ProviderScope>();
        pointSessionAt(authService(), *cloud, prefs, secrets);
        dealerPort = sim->reservePort();
        pointVehicleLinkAtSimulator(dealerPort, scanPeriod);
    }
    ~VehicleLinkFixture() {
        endVehicleLink(*scope);
        // A task still waiting on the cloud or the vehicle (a flow's code
        // query) ends before its client goes: a reply deleted unanswered
        // never resumes its frame.
        CHECK_WAITED(outcomewait::tasksEnded());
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
        v.deviceInfo = Json{{"sn", sn.toStdString()}, {"model", "ZUV S1 Pro"}, {"version", "2.3.1"}, {"region", "EUR"}};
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
        return QCoro::waitFor(
            authProvider().login(cloud->account().email, DealerEnvType::prod, cloud->account().password));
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
                paths << QStringLiteral("search:") +
                             r.queryValue(QStringLiteral("postfix_trevim_sn")).value_or(QString());
        }
        return paths;
    }
    bool logged(const QString& part) const {
        for (const QString& l : *log)
            if (l.contains(part)) return true;
        return false;
    }

    // Plugs the demo vehicle (dealer service, a push every 100 ms) and links it.
    bool linkDemo() {
        sim->plug(vehicle());
        return linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected);
    }
    // Plugs a vehicle without dealer service and links it.
    bool linkLegacy(const QString& serial, const QString& code) {
        sim->plug(otherVehicle(serial, code));
        return linkVehicle(serial, code, DeviceTcpState::shellOnly);
    }
    bool linkVehicle(const QString& serial, const QString& code, DeviceTcpState expected) {
        if (!scannedWith(serial)) return false;
        selectedDeviceSerialProvider().set(serial);
        ConnectionNotifier::ConfirmBleTakeover confirm = []() -> QCoro::Task<bool> { co_return true; };
        ConnectionNotifier::OnDeviceInfo store = [](const DeviceIdentity& identity) {
            currentDeviceProvider().set(identity);
        };
        QCoro::waitFor(connectionProvider().connect(serial, code, confirm, store));
        return connectionProvider().state() == expected;
    }
    // What the frame does when the link goes.
    void unlink() {
        connectionProvider().disconnect();
        selectedDeviceSerialProvider().set(std::nullopt);
        currentDeviceProvider().set(DeviceIdentity{});
    }
    bool scannedWith(const QString& serial) {
        return QTest::qWaitFor(
            [&] {
                for (const AdbDevice& d : adbScannerProvider().state())
                    if (d.serial == serial) return true;
                return false;
            },
            outcomewait::kMs);
    }
    void setLanguage(const QString& language, const QString& country) {
        QCoro::waitFor(localeProvider().setLocale(AppLocale{language, country}));
    }
};
