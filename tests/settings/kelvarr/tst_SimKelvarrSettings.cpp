// The simulated vehicle's smart-passage and reverse speed settings: what each
// set command accepts (a stray value is refused with nothing changed), when a
// value becomes what the get command answers, raw presets, and one store per
// vehicle.
#include "SimSettingsStore.h"
#include "SimVehicle.h"

#include <QtTest>

namespace {
// The result of handle() is dereferenced at once, so cmd has to be a command the store answers.
// The cases below read 0 as accepted and 3 as refused.
qint64 code(SimSettingsStore& s, const char* cmd, const Json& data) { return s.handle(cmd, data)->code; }
Json data(SimSettingsStore& s, const char* cmd) { return s.handle(cmd, Json::object())->data; }
} // namespace

class TestSimKelvarrSettings : public QObject {
    Q_OBJECT
private slots:
    void footExtensionAppliesOnReboot() {
        SimSettingsStore s;
        QCOMPARE(data(s, "get_foot_extension_distance"), Json::parse(R"({"distance_cm":10})"));
        // The accepted range is 0 to 20, whole numbers. 21 and -1 lie just outside it, 12.5 is no
        // integer, "12" is a string, and {} lacks the key.
        for (const char* bad : {R"({"distance_cm":21})", R"({"distance_cm":-1})", R"({"distance_cm":12.5})",
                                R"({"distance_cm":"12"})", "{}"})
            QCOMPARE(code(s, "set_foot_extension_distance", Json::parse(bad)), qint64(3));
        QCOMPARE(s.snapshot()["kelvarr"]["configured_distance_cm"], Json(10));
        QCOMPARE(code(s, "set_foot_extension_distance", Json{{"distance_cm", 0}}), qint64(0));
        QCOMPARE(code(s, "set_foot_extension_distance", Json{{"distance_cm", 20}}), qint64(0));
        // Both ends of the range were accepted and 20 is now configured, yet the get command still
        // answers the active 10. The reboot below copies the configured value over.
        QCOMPARE(data(s, "get_foot_extension_distance"), Json::parse(R"({"distance_cm":10})"));
        s.reboot();
        QCOMPARE(data(s, "get_foot_extension_distance"), Json::parse(R"({"distance_cm":20})"));
    }

    void safetyModeAppliesAtOnce() {
        SimSettingsStore s;
        QCOMPARE(data(s, "get_safety_mode"), Json::parse(R"({"mode":0})"));
        // 1.0 is refused although it equals the valid mode 1: the number has to be written as an
        // integer.
        for (const char* bad : {R"({"mode":3})", R"({"mode":-1})", R"({"mode":1.0})"})
            QCOMPARE(code(s, "set_safety_mode", Json::parse(bad)), qint64(3));
        QCOMPARE(code(s, "set_safety_mode", Json{{"mode", 2}}), qint64(0));
        QCOMPARE(data(s, "get_safety_mode"), Json::parse(R"({"mode":2})"));
    }

    void reverseScale() {
        SimSettingsStore s;
        // Compared as dumped text, which keeps 1.0 and 1 apart.
        QCOMPARE(json::dump(data(s, "get_reverse_vel_scale")), QByteArray(R"({"cur_scale":1.0})"));
        for (const char* bad : {R"({"scale":0.3})", R"({"scale":1.3})", R"({"scale":"0.75"})", "{}"})
            QCOMPARE(code(s, "set_reverse_vel_scale", Json::parse(bad)), qint64(3));
        QCOMPARE(code(s, "set_reverse_vel_scale", Json::parse(R"({"scale":0.65})")), qint64(0));
        QCOMPARE(code(s, "set_reverse_vel_scale", Json::parse(R"({"scale":1})")), qint64(0));
        // The integer 1 replaced 0.65 without a reboot and comes back as it was sent, not as 1.0.
        QCOMPARE(json::dump(data(s, "get_reverse_vel_scale")), QByteArray(R"({"cur_scale":1})"));
    }

    void rawPresets() {
        SimSettingsStore s;
        // A preset skips the checks of the set command, so the string refused above is stored and
        // answered unchanged.
        s.preset("kelvarr", Json::parse(R"({"distance_cm":"12"})"));
        QCOMPARE(json::dump(data(s, "get_foot_extension_distance")), QByteArray(R"({"distance_cm":"12"})"));
        // The preset replaced the whole group rather than merging into it. The default mode went
        // with it, and the answer has no key left.
        QCOMPARE(json::dump(data(s, "get_safety_mode")), QByteArray("{}"));
        s.preset("reverse_speed", Json::object());
        QCOMPARE(json::dump(data(s, "get_reverse_vel_scale")), QByteArray("{}"));
        s.preset("reverse_speed", Json::parse(R"({"cur_scale":0.9995})"));
        QCOMPARE(json::dump(data(s, "get_reverse_vel_scale")), QByteArray(R"({"cur_scale":0.9995})"));
    }

    void oneStorePerVehicle() {
        SimVehicle sim;
        SimVehicleSpec a, b;
        a.serial = QStringLiteral("ZUV-KA1");
        b.serial = QStringLiteral("ZUV-KB2");
        sim.plug(a);
        sim.plug(b);
        sim.settings(a.serial)->handle("set_safety_mode", Json{{"mode", 1}});
        QCOMPARE(sim.settings(b.serial)->snapshot()["kelvarr"]["mode"], Json(0));
        sim.settings(a.serial)->handle("set_foot_extension_distance", Json{{"distance_cm", 4}});
        // Rebooting one vehicle makes its configured 4 active, while the other keeps its default
        // of 10.
        sim.reboot(a.serial, 10);
        QCOMPARE(sim.settings(a.serial)->snapshot()["kelvarr"]["active_distance_cm"], Json(4));
        QCOMPARE(sim.settings(b.serial)->snapshot()["kelvarr"]["active_distance_cm"], Json(10));
    }
};

QTEST_GUILESS_MAIN(TestSimKelvarrSettings)
#include "tst_SimKelvarrSettings.moc"
