#include "SimVehicleFixture.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "vehicle/AdbClient.h"
#include "vehicle/AdbScanner.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

class TestAdbScanner : public QObject {
    Q_OBJECT
private slots:
    void publishesANewListOnEveryRefresh() {
        SimVehicle sim;
        sim.plug();
        // The scope's own adb runner: the program's stand-in (DRAVENLY_ADB).
        QCOMPARE(qEnvironmentVariable("DRAVENLY_ADB"), SimVehicle::adbPath());
        ProviderScope scope;
        AdbScanner& scanner = adbScannerProvider();
        QCOMPARE(&adbScannerProvider(), &scanner);
        int notifications = 0;
        const Subscription sub = scanner.listen([&](const QList<AdbDevice>&, const QList<AdbDevice>& next) {
            ++notifications;
            QCOMPARE(next.size(), 1);
        });
        // The first read runs at once; the unchanged list still comes again.
        QTRY_VERIFY(notifications >= 1);
        QCOMPARE(scanner.state().value(0).serial, QStringLiteral("ZUV-SIM0001"));
        QCoro::waitFor(scanner.refresh());
        QCoro::waitFor(scanner.refresh());
        // (A refresh that met a tick's read is skipped; that read notifies instead.)
        QTRY_VERIFY(notifications >= 3);
        // No read may be left in flight when the scope ends.
        QTRY_VERIFY(!scanner.isBusy());
    }

    void tickSkippedWhileARefreshRuns() {
        SimVehicle sim;
        sim.plug();
        // The first read hangs until released.
        SimAdbAnswer slow = SimAdbAnswer::text(
            "List of devices attached\nZUV-SIM0001            device transport_id:1\n\n");
        slow.hang = true;
        slow.times = 1;
        sim.setAnswer("devices -l", slow);
        AdbClient::Options o = simAdbOptions();
        AdbClient adb(o);
        auto scanner = std::make_unique<AdbScanner>(adb, 20ms);
        QVERIFY(scanner->isBusy());
        QTRY_COMPARE(sim.callsWithKey("devices -l").size(), 1);
        // A refresh while the read runs does nothing, and so do the ticks.
        QCoro::waitFor(scanner->refresh());
        QTest::qWait(200);
        QCOMPARE(sim.callsWithKey("devices -l").size(), 1);
        QVERIFY(scanner->isBusy());
        sim.release("devices -l");
        QTRY_COMPARE(scanner->state().size(), 1);
        // After the read the ticks go on.
        QTRY_VERIFY(sim.callsWithKey("devices -l").size() >= 2);
        // Gone between two reads, so none is left in flight (no tick runs
        // between the check and the reset).
        QTRY_VERIFY(!scanner->isBusy());
        scanner.reset();
    }

    void missingAdbGivesAnEmptyList() {
        QStringList log;
        SimpleLogger::setConsoleSink([&log](const QString& line) { log.append(line); });
        AdbClient::Options o;
        o.adbPath = "/nonexistent/adb";
        AdbClient adb(o);
        AdbScanner scanner(adb, 50ms);
        int notifications = 0;
        const Subscription sub = scanner.listen([&](const QList<AdbDevice>&, const QList<AdbDevice>& next) {
            ++notifications;
            QVERIFY(next.isEmpty());
        });
        QTRY_VERIFY(notifications >= 3);
        QVERIFY(scanner.state().isEmpty());
        // Said once, not on every scan.
        QCOMPARE(log.filter("[AdbClient] 无法运行 adb: program not found: /nonexistent/adb").size(), 1);
        SimpleLogger::resetForTest();
    }

    // An adb whose server stops answering after its first list, as a wedged
    // server or a loaded machine does: a read that runs out of its limit is
    // no news, and the vehicle stays listed; it is never "no vehicle".
    void aReadPastItsLimitKeepsTheList() {
        QStringList log;
        SimpleLogger::setConsoleSink([&log](const QString& line) { log.append(line); });
        QTemporaryDir dir;
        // Not named adb: no test program starts anything by that name but the stand-in.
        const QString adbPath = dir.filePath("wedged-adb");
        {
            QFile script(adbPath);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n"
                         "if [ -e \"$0.listed\" ]; then exec sleep 30; fi\n"
                         ": > \"$0.listed\"\n"
                         "printf 'List of devices attached\\nZUV-1B2 device usb:1-1 product:zuv model:ZUV_S1 device:zuv transport_id:1\\n\\n'\n");
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        }
        AdbClient::Options o;
        o.adbPath = adbPath;
        o.runTimeout = 300ms;
        AdbClient adb(o);
        AdbScanner scanner(adb, 50ms);
        QList<QList<AdbDevice>> published;
        const Subscription sub = scanner.listen(
            [&](const QList<AdbDevice>&, const QList<AdbDevice>& next) { published.append(next); });
        QTRY_COMPARE(published.size(), 1);
        QCOMPARE(published.first().value(0).serial, QStringLiteral("ZUV-1B2"));
        QTRY_VERIFY_WITH_TIMEOUT(log.filter("[ADB Scanner] adb devices 超时未应答，保留上次设备列表").size() >= 2, 10000);
        QCOMPARE(published.size(), 1);
        QCOMPARE(scanner.state().value(0).serial, QStringLiteral("ZUV-1B2"));
        // A decision's own read gets the list held, not an empty one.
        const QList<AdbDevice> now = QCoro::waitFor(scanner.listNow());
        QCOMPARE(now.value(0).serial, QStringLiteral("ZUV-1B2"));
        QTRY_VERIFY(!scanner.isBusy());
        SimpleLogger::resetForTest();
    }

    void sharedProviders() {
        ProviderScope scope;
        QCOMPARE(selectedDeviceSerialProvider().state(), std::nullopt);
        QList<int> seen;
        const Subscription sub = manualConnectTriggerProvider().listen([&](const int&, const int& next) { seen.append(next); });
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        manualConnectTriggerProvider().set(manualConnectTriggerProvider().state() + 1);
        QCOMPARE(seen, (QList<int>{1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestAdbScanner)
#include "tst_AdbScanner.moc"
