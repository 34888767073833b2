// Which vehicle each caller talks to: device lists x policies, exact values.
#include "vehicle/VehicleTarget.h"

#include <QtTest>

// Feeds hand-built adb device lists to VehicleTarget and compares the outcome name and the target
// it picks with exact values. Qt Test runs each plain slot once per row of the _data slot of the
// same name, and every row is an independent question with no state carried over. The two choose
// tables share one expected form: the first varies the serial asked for, the second keeps it fixed
// and varies the connections ruled out. The last two tests check presence by instance or serial,
// and how a name becomes an adb option. The declarations here let these types travel through the
// data tables.
Q_DECLARE_METATYPE(QList<AdbDevice>)
Q_DECLARE_METATYPE(VehicleTarget::Policy)
Q_DECLARE_METATYPE(VehicleTarget::Presence)
Q_DECLARE_METATYPE(std::optional<DeviceInstance>)
Q_DECLARE_METATYPE(QList<DeviceInstance>)

using VehicleTarget::Outcome;
using VehicleTarget::Policy;
using VehicleTarget::Presence;

namespace {

// Serials built at run time, as adb's output is.
QString s(const char* text) { return QString::fromUtf8(QByteArray(text)); }

// Only the serial, state and transport id matter to these tests, so the three optional fields
// between them stay empty. The default state "device" is adb's word for a connection that is
// ready.
AdbDevice dev(const char* serial, std::optional<qint64> tid, const char* state = "device") {
    return AdbDevice{s(serial), s(state), std::nullopt, std::nullopt, std::nullopt, tid};
}

// Returns an optional so that it fits the same columns as none; where a bare instance is needed
// the caller dereferences it. An empty tid makes an instance known by its serial alone.
std::optional<DeviceInstance> inst(const char* serial, std::optional<qint64> tid) {
    return DeviceInstance{s(serial), tid};
}

// Typed on purpose: a table cell takes its type from the value streamed in, and that type must be
// the column's. A bare std::nullopt would not match.
const std::optional<DeviceInstance> none = std::nullopt;

// Comparing texts lets a failed QCOMPARE print both targets instead of only saying that they
// differ.
QString describe(const std::optional<DeviceInstance>& i) { return i ? i->toString() : QStringLiteral("none"); }

} // namespace

class TestVehicleTarget : public QObject {
    Q_OBJECT
private slots:
    // The values of each row are streamed in the order of these columns. Row names start with the
    // policy, since the same list and serial can give another outcome under another policy.
    void choose_data() {
        QTest::addColumn<QList<AdbDevice>>("devices");
        QTest::addColumn<Policy>("policy");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<std::optional<DeviceInstance>>("instance");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<std::optional<DeviceInstance>>("target");

        // The ids matter as much as the serials: b and twin share ZUV-1B2 and differ only in
        // transport id, 6 against 9. The phone's serial lacks the ZUV- prefix.
        const AdbDevice a{dev("ZUV-3D4", 5)};
        const AdbDevice b{dev("ZUV-1B2", 6)};
        const AdbDevice twin{dev("ZUV-1B2", 9)};
        const AdbDevice phone{dev("R58M1234", 3)};
        const QList<AdbDevice> nothing;

        // --- authentication
        QTest::newRow("auth: exact serial") << QList{b, a} << Policy::authentication << s("ZUV-3D4") << none
                                            << "exact" << inst("ZUV-3D4", 5);
        // The last three characters, 3d4, become ZUV-3D4. The other vehicle is listed first, so
        // taking the first one would fail here.
        QTest::newRow("auth: SN matches ZUV-+last 3")
            << QList{b, a} << Policy::authentication << s("ZUV-DEMO000003Z3d4") << none << "fuzzy"
            << inst("ZUV-3D4", 5);
        // A single vehicle is taken only when nothing was asked for. A named serial that is not
        // listed gives gone, even with one vehicle there.
        QTest::newRow("auth: the serial asked for is not the one vehicle there")
            << QList{b} << Policy::authentication << s("ZUV-3D4") << none << "gone" << none;
        // "?" counts as no name at all. The phone comes first in the list and still does not make
        // the choice ambiguous.
        QTest::newRow("auth: nothing asked, one vehicle beside a phone")
            << QList{phone, b} << Policy::authentication << s("?") << none << "onlyVehicle" << inst("ZUV-1B2", 6);
        QTest::newRow("auth: nothing asked, two vehicles")
            << QList{a, b} << Policy::authentication << s("") << none << "several" << none;
        // Something is listed but no vehicle, which is told apart from the empty list in the next
        // row.
        QTest::newRow("auth: nothing asked, only a phone")
            << QList{phone} << Policy::authentication << s("?") << none << "notVehicle" << none;
        QTest::newRow("auth: nothing listed goes on with no target never")
            << nothing << Policy::authentication << s("?") << none << "gone" << none;
        QTest::newRow("auth: twins under one serial are not told apart by it")
            << QList{b, twin} << Policy::authentication << s("ZUV-1B2") << none << "several" << none;
        // The same list and serial gave several one row up; transport id 9 settles it.
        QTest::newRow("auth: the instance picks its twin")
            << QList{b, twin} << Policy::authentication << s("ZUV-1B2") << inst("ZUV-1B2", 9) << "instance"
            << inst("ZUV-1B2", 9);
        // Id 6 is no longer listed but its serial is, under 9. The target carries the new id,
        // because the old one addresses nothing.
        QTest::newRow("auth: the instance replugged is replaced, whatever the serial asked")
            << QList{twin} << Policy::authentication << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "replaced"
            << inst("ZUV-1B2", 9);
        // Unauthorized still counts as present, unlike the offline state in the flash rows.
        QTest::newRow("auth: an unauthorized instance is still it")
            << QList{dev("ZUV-3D4", 5, "unauthorized")} << Policy::authentication << s("ZUV-3D4")
            << inst("ZUV-3D4", 5) << "instance" << inst("ZUV-3D4", 5);
        // With "?" for a serial the device still counts as a vehicle, and id 4 is the one way left
        // to address it.
        QTest::newRow("auth: a vehicle adb cannot name, by its transport")
            << QList{dev("?", 4, "unauthorized")} << Policy::authentication << s("?") << none << "onlyVehicle"
            << inst("?", 4);

        // --- flash
        QTest::newRow("flash: the linked instance, another vehicle beside it")
            << QList{b, a} << Policy::flash << s("ZUV-DEMO000003Z3D4") << inst("ZUV-3D4", 5) << "instance"
            << inst("ZUV-3D4", 5);
        // The link decides, not the number of vehicles: a different serial is never a replacement
        // for the linked one.
        QTest::newRow("flash: the linked vehicle swapped for another")
            << QList{b} << Policy::flash << s("ZUV-DEMO000003Z3D4") << inst("ZUV-3D4", 5) << "gone" << none;
        QTest::newRow("flash: the linked vehicle swapped for its twin")
            << QList{twin} << Policy::flash << s("ZUV-DEMO000002Z1B2") << inst("ZUV-1B2", 6) << "replaced"
            << inst("ZUV-1B2", 9);
        QTest::newRow("flash: the linked instance offline is not there")
            << QList{dev("ZUV-3D4", 5, "offline")} << Policy::flash << s("ZUV-3D4") << inst("ZUV-3D4", 5)
            << "gone" << none;
        // Case is ignored in the match, XYZ against xyz, but the target keeps the spelling adb
        // listed.
        QTest::newRow("flash: no link, SN matches ZUV-+last 3")
            << QList{phone, dev("zuv-xyz", 2)} << Policy::flash << s("P10000XYZ") << none << "fuzzy"
            << inst("zuv-xyz", 2);
        // The SN leads to ZUV-3D4 while only ZUV-1B2 is there, so there is nothing to flash.
        QTest::newRow("flash: no link, the one vehicle there is not taken for another")
            << QList{b} << Policy::flash << s("ZUV-DEMO000003Z3D4") << none << "gone" << none;
        QTest::newRow("flash: no link, only a phone")
            << QList{phone} << Policy::flash << s("ZUV-3D4") << none << "notVehicle" << none;
        QTest::newRow("flash: no link, nothing listed")
            << nothing << Policy::flash << s("ZUV-3D4") << none << "gone" << none;
        QTest::newRow("flash: no link, twins")
            << QList{b, twin} << Policy::flash << s("ZUV-1B2") << none << "several" << none;

        // --- reboot wait
        QTest::newRow("reboot: the flashed instance")
            << QList{a, b} << Policy::rebootWait << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "instance"
            << inst("ZUV-1B2", 6);
        // A reboot gives the connection a new transport id, here 9 for 6, so the serial has to
        // carry the identity across it.
        QTest::newRow("reboot: back under a new transport id")
            << QList{a, twin} << Policy::rebootWait << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "replaced"
            << inst("ZUV-1B2", 9);
        // The serial is back but its state is offline, and that is not yet a target.
        QTest::newRow("reboot: back, still booting")
            << QList{dev("ZUV-1B2", 9, "offline")} << Policy::rebootWait << s("ZUV-1B2") << inst("ZUV-1B2", 6)
            << "gone" << none;
        QTest::newRow("reboot: another vehicle is not the flashed one back")
            << QList{a} << Policy::rebootWait << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "gone" << none;
        // Neither 9 nor 11 is the old id 6 and both bear its serial, so nothing says which one was
        // flashed.
        QTest::newRow("reboot: two back under its serial")
            << QList{twin, dev("ZUV-1B2", 11)} << Policy::rebootWait << s("ZUV-1B2") << inst("ZUV-1B2", 6)
            << "several" << none;
        QTest::newRow("reboot: no flashed instance, the serial online")
            << QList{a, b} << Policy::rebootWait << s("ZUV-1B2") << none << "exact" << inst("ZUV-1B2", 6);
        QTest::newRow("reboot: no flashed instance, the only vehicle is not it")
            << QList{a} << Policy::rebootWait << s("ZUV-1B2") << none << "gone" << none;
        // Authentication would take this only vehicle; the reboot wait must know whom it waits
        // for.
        QTest::newRow("reboot: nothing named") << QList{a} << Policy::rebootWait << s("") << none << "gone" << none;

        // --- commands
        QTest::newRow("commands: the linked instance")
            << QList{a, b} << Policy::commands << s("ZUV-3D4") << inst("ZUV-3D4", 5) << "instance"
            << inst("ZUV-3D4", 5);
        QTest::newRow("commands: the link's twin")
            << QList{twin} << Policy::commands << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "replaced"
            << inst("ZUV-1B2", 9);
        QTest::newRow("commands: the link's vehicle gone")
            << QList{a} << Policy::commands << s("ZUV-1B2") << inst("ZUV-1B2", 6) << "gone" << none;
        // ZUV-3D4 is listed and would be a fuzzy match for authentication or flash. Commands
        // accept the exact serial only.
        QTest::newRow("commands: a serial, no fuzzy match")
            << QList{a} << Policy::commands << s("ZUV-DEMO000003Z3D4") << none << "gone" << none;
        QTest::newRow("commands: nothing named is nothing")
            << QList{a} << Policy::commands << s("?") << none << "gone" << none;
    }

    void choose() {
        QFETCH(QList<AdbDevice>, devices);
        QFETCH(Policy, policy);
        QFETCH(QString, serial);
        QFETCH(std::optional<DeviceInstance>, instance);
        QFETCH(QString, outcome);
        QFETCH(std::optional<DeviceInstance>, target);

        // No connections are ruled out here; chooseBesides() covers that third part of the
        // request.
        const VehicleTarget::Choice choice = VehicleTarget::choose(devices, {serial, instance}, policy);
        QCOMPARE(VehicleTarget::outcomeName(choice.outcome), outcome);
        QCOMPARE(describe(choice.target), describe(target));
        // Candidates are filled for several and empty otherwise, so a caller may offer them as
        // they are.
        if (choice.outcome == Outcome::several)
            QVERIFY2(choice.candidates.size() >= 2, "several names the devices that fit");
        else
            QVERIFY(choice.candidates.isEmpty());
    }

    // Connections known not to be it (a twin that stayed plugged beside the
    // flashed vehicle while it rebooted) are taken by no row.
    void chooseBesides_data() {
        QTest::addColumn<QList<AdbDevice>>("devices");
        QTest::addColumn<Policy>("policy");
        QTest::addColumn<std::optional<DeviceInstance>>("instance");
        QTest::addColumn<QList<DeviceInstance>>("besides");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<std::optional<DeviceInstance>>("target");

        const AdbDevice b{dev("ZUV-1B2", 6)};
        const AdbDevice twin{dev("ZUV-1B2", 9)};
        const AdbDevice back{dev("ZUV-1B2", 11)};
        const QList<DeviceInstance> twinStayed{*inst("ZUV-1B2", 9)};
        // Without the ruled-out id 9 this list would give replaced, as in the choose rows: same
        // serial, new id.
        QTest::newRow("reboot: the twin that stayed is not the flashed one back")
            << QList{twin} << Policy::rebootWait << inst("ZUV-1B2", 6) << twinStayed << "gone" << none;
        // Ids 9 and 11 would be several; with 9 ruled out, 11 is the one left.
        QTest::newRow("reboot: back beside the twin that stayed")
            << QList{twin, back} << Policy::rebootWait << inst("ZUV-1B2", 6) << twinStayed << "replaced"
            << inst("ZUV-1B2", 11);
        QTest::newRow("reboot: not rebooted, beside its twin")
            << QList{b, twin} << Policy::rebootWait << inst("ZUV-1B2", 6) << twinStayed << "instance"
            << inst("ZUV-1B2", 6);
        // Ruling out works for a choice by serial too: 6 and 9 fit, 9 is dropped, and 6 is an
        // exact match instead of several.
        QTest::newRow("reboot: by serial, the twin known not it")
            << QList{b, twin} << Policy::rebootWait << none << twinStayed << "exact" << inst("ZUV-1B2", 6);
        // An entry without an id matches by serial at most, and the flashed vehicle has that
        // serial too. It therefore excludes nothing, and 9 is taken.
        QTest::newRow("reboot: a connection without an id rules nothing out")
            << QList{twin} << Policy::rebootWait << inst("ZUV-1B2", 6) << QList{*inst("ZUV-1B2", std::nullopt)}
            << "replaced" << inst("ZUV-1B2", 9);
    }

    void chooseBesides() {
        QFETCH(QList<AdbDevice>, devices);
        QFETCH(Policy, policy);
        QFETCH(std::optional<DeviceInstance>, instance);
        QFETCH(QList<DeviceInstance>, besides);
        QFETCH(QString, outcome);
        QFETCH(std::optional<DeviceInstance>, target);
        const VehicleTarget::Choice choice = VehicleTarget::choose(devices, {s("ZUV-1B2"), instance, besides}, policy);
        QCOMPARE(VehicleTarget::outcomeName(choice.outcome), outcome);
        QCOMPARE(describe(choice.target), describe(target));
    }

    void present_data() {
        // The four bool columns are the answers to the four Presence questions about the same
        // list.
        QTest::addColumn<QList<AdbDevice>>("devices");
        QTest::addColumn<std::optional<DeviceInstance>>("instance");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("notUnauthorized");
        QTest::addColumn<bool>("unauthorized");

        QTest::newRow("device") << QList{dev("ZUV-1B2", 6)} << inst("ZUV-1B2", 6) << true << true << true << false;
        QTest::newRow("unauthorized") << QList{dev("ZUV-1B2", 6, "unauthorized")} << inst("ZUV-1B2", 6) << false << true
                                      << false << true;
        // notUnauthorized is weaker than online: an offline device passes it.
        QTest::newRow("offline") << QList{dev("ZUV-1B2", 6, "offline")} << inst("ZUV-1B2", 6) << false << true << true
                                 << false;
        // With an id in the instance the serial does not help. notUnauthorized is false as well,
        // since it needs a listed device.
        QTest::newRow("the serial under another transport")
            << QList{dev("ZUV-1B2", 9)} << inst("ZUV-1B2", 6) << false << false << false << false;
        QTest::newRow("an instance adb listed without an id goes by its serial")
            << QList{dev("ZUV-1B2", 9)} << inst("ZUV-1B2", std::nullopt) << true << true << true << false;
        QTest::newRow("nothing listed") << QList<AdbDevice>{} << inst("ZUV-1B2", 6) << false << false << false << false;
    }

    void present() {
        QFETCH(QList<AdbDevice>, devices);
        QFETCH(std::optional<DeviceInstance>, instance);
        QFETCH(bool, online);
        QFETCH(bool, listed);
        QFETCH(bool, notUnauthorized);
        QFETCH(bool, unauthorized);
        // Dereferenced unchecked, as each row gives an instance.
        QCOMPARE(VehicleTarget::present(devices, *instance, Presence::online), online);
        QCOMPARE(VehicleTarget::present(devices, *instance, Presence::listed), listed);
        QCOMPARE(VehicleTarget::present(devices, *instance, Presence::notUnauthorized), notUnauthorized);
        QCOMPARE(VehicleTarget::present(devices, *instance, Presence::unauthorized), unauthorized);
        // By serial alone a twin counts: only the instance tells them apart.
        const bool anyUnderSerial = !devices.isEmpty();
        // A non-empty list is enough as the expected value because each device in these rows has
        // the instance's serial. A row with another serial would need a column of its own.
        QCOMPARE(VehicleTarget::present(devices, instance->serial, Presence::listed), anyUnderSerial);
    }

    void namesAndOptions() {
        QVERIFY(!VehicleTarget::namesVehicle(s("")));
        QVERIFY(!VehicleTarget::namesVehicle(s("?")));
        QVERIFY(VehicleTarget::namesVehicle(s("ZUV-1B2")));
        // The last three characters are put in upper case behind ZUV-, so z1b2 gives 1B2. Two
        // characters, as in the next check, are too few and give nothing.
        QCOMPARE(VehicleTarget::serialForSn(s("ZUV-DEMO000009z1b2")), std::optional<QString>(s("ZUV-1B2")));
        QCOMPARE(VehicleTarget::serialForSn(s("AB")), std::nullopt);
        // The id wins over the serial when both are known, as twins share a serial. Only without
        // an id does the option fall back to -s.
        QCOMPARE(inst("ZUV-1B2", 7)->adbOption(), (QStringList{s("-t"), s("7")}));
        QCOMPARE(inst("ZUV-1B2", std::nullopt)->adbOption(), (QStringList{s("-s"), s("ZUV-1B2")}));
        // Neither an id nor a real serial leaves no option to address it with; an id alone is
        // enough, as the next line shows.
        QVERIFY(!inst("?", std::nullopt)->addressable());
        QCOMPARE(inst("?", 4)->adbOption(), (QStringList{s("-t"), s("4")}));
    }
};

// Runs on a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestVehicleTarget)
#include "tst_VehicleTarget.moc"
