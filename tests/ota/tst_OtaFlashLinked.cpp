// The flash of a linked vehicle aims at the link's connection (its transport
// id), whatever is plugged in its place: the simulated vehicle's journal shows
// that nothing of the flash, nor of the Detail tab's commands, reaches a
// vehicle swapped in at the worst moment, nor its twin (same adb serial,
// another SN, a new transport id).
#include "FlashRig.h"

#include "device/DeviceCommands.h"
#include "vehicle/ConnectionNotifier.h"

namespace {

const QString kLinked = QStringLiteral("ZUV-3D4");
const QString kOther = QStringLiteral("ZUV-1B2");
const QString kCode = QStringLiteral("246810");

struct LinkedRig : FlashRig {
    // Links serial through the real connection sequence (firmware without
    // the dealer service: shellOnly, its SN the adb serial).
    bool link(const QString& serial) {
        const DeviceInstance vehicle{serial, sim->transportId(serial)};
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(vehicle, kCode, {}, std::move(onInfo)));
        return connectionProvider().state() == DeviceTcpState::shellOnly && connectionProvider().instance() == vehicle;
    }
    // Takes the linked vehicle away and plugs another one, or its twin, in its place.
    qint64 swap(bool twin) {
        sim->unplug(kLinked);
        SimVehicleSpec v;
        v.serial = twin ? kLinked : kOther;
        v.dealerService = false;
        sim->plug(v);
        return sim->nowMs();
    }
    // The calls since ms that reached any vehicle (server commands reach none).
    QStringList reachedSince(qint64 ms) const {
        QStringList out;
        for (const SimAdbCall& c : sim->calls())
            if (c.startedMs >= ms && !c.vehicle.isEmpty()) out << c.vehicle + QStringLiteral(": ") + c.args.join(' ');
        return out;
    }
};

} // namespace

class TestOtaFlashLinked : public QObject {
    Q_OBJECT
private slots:
    void linkedVehicleIsFlashedOnItsConnection() {
        LinkedRig rig;
        rig.plug(kOther);
        rig.plug(kLinked);
        QVERIFY(rig.link(kLinked));
        OtaFlashNotifier& n = rig.flash(kLinked);
        rig.run(n, rig.putImage(QStringLiteral("a.img")));
        QCOMPARE(n.state().status, OTAStatus::success);
        QCOMPARE(n.target(), connectionProvider().instance());
        QVERIFY(rig.logged(QStringLiteral("目标设备为当前连接: ") + connectionProvider().instance()->toString()));
        for (const QString& call : rig.adbCalls())
            if (call.contains(QLatin1String("push")) || call.contains(QLatin1String("updateEngine")))
                QVERIFY2(call.startsWith(rig.option(kLinked) + ' '), qPrintable(call));
        QVERIFY(!rig.sim->flash().file(kOther, QStringLiteral("/userdata/update.img")));
    }

    // The linked vehicle swapped just after a scan, Confirm 0.3 s later: the
    // link still names the vehicle that left.
    void swapBeforeConfirmFlashesNothing_data() {
        QTest::addColumn<bool>("twin");
        QTest::newRow("another vehicle") << false;
        QTest::newRow("its twin") << true;
    }
    void swapBeforeConfirmFlashesNothing() {
        QFETCH(bool, twin);
        LinkedRig rig;
        rig.plug(kLinked);
        QVERIFY(rig.link(kLinked));
        const qint64 swapped = rig.swap(twin);
        QTest::qWait(300);
        OtaFlashNotifier& n = rig.flash(kLinked);
        const QString path =
            rig.putZip(QStringLiteral("p.zip"), {{"update.img", imageBytes(6000)}, {"zuv_mcu_v2.img", imageBytes(3000)}});
        rig.run(n, path);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_device_offline__"), OtaLogLevel::error));
        QVERIFY(!n.target());
        // The page names the vehicle it was asked to flash, and no other.
        QCOMPARE(rig.logCodes(n).first(), QStringLiteral("__ota_log_start__|") + kLinked);

        // The Detail tab's commands to the link go nowhere either.
        DeviceCommands commands(AdbClient::instance());
        QVERIFY(!QCoro::waitFor(commands.reboot(*connectionProvider().instance())));
        QVERIFY(!QCoro::waitFor(commands.factoryReset(*connectionProvider().instance())));

        QCOMPARE(rig.reachedSince(swapped), QStringList{});
        QVERIFY(rig.sim->flash().journal().isEmpty());
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_success")).size(), 0);

        // The link learns of it from the next list: a twin ends it, to be
        // reconnected by its SN; a vehicle simply gone is the frame's to drop.
        const QList<AdbDevice> listed = QCoro::waitFor(AdbClient::instance().listDevices());
        connectionProvider().checkListed(listed);
        if (twin) {
            QCOMPARE(connectionProvider().state(), DeviceTcpState::disconnected);
            QVERIFY(connectionProvider().returnedAs());
            QCOMPARE(connectionProvider().returnedAs()->transportId, rig.sim->transportId(kLinked));
            QVERIFY(rig.logged(QStringLiteral("（重新插入或同序列号的另一台车），断开连接")));
            // With the link ended the flash still knows the connection it was
            // linked through: the twin is not taken by its serial.
            rig.run(n, path);
            QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
            QVERIFY(rig.sim->flash().journal().isEmpty());
        } else {
            QCOMPARE(connectionProvider().state(), DeviceTcpState::shellOnly);
            QVERIFY(!connectionProvider().returnedAs());
        }
        QTRY_COMPARE(rig.sim->runningCalls(), 0);
    }

    // The twin plugged in while the package is being extracted: the flash
    // stops as a lost device before anything of it goes out.
    void twinDuringExtractionGetsNothing() {
        LinkedRig rig;
        rig.plug(kLinked);
        QVERIFY(rig.link(kLinked));
        OtaFlashNotifier& n = rig.flash(kLinked);
        const QString path =
            rig.putZip(QStringLiteral("p.zip"), {{"update.img", imageBytes(6000)}, {"zuv_mcu_v2.img", imageBytes(3000)}});
        std::optional<qint64> swapped;
        QObject context;
        QObject::connect(&n, &NotifierBase::changed, &context, [&] {
            if (!swapped && n.state().status == OTAStatus::extracting) swapped = rig.swap(true);
        });
        rig.run(n, path);
        QVERIFY(swapped);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_usb_disconnected__"));
        QCOMPARE(rig.reachedSince(*swapped), QStringList{});
        QVERIFY(rig.sim->flash().journal().isEmpty());
        QCOMPARE(rig.sim->ecu(kLinked)->startRuns, 0);
        QTRY_COMPARE(rig.sim->runningCalls(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashLinked)
#include "tst_OtaFlashLinked.moc"
