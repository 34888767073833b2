// The home page's choice and the device screen's and Detail tab's texts and
// colours, as tables.
#include "DeviceDetailValues.h"
#include "device/DeviceDisplay.h"

#include <QtTest>

using Tone = DeviceDisplay::Tone;
using View = DeviceDisplay::HomeView;
using S = DeviceTcpState;

// addColumn and QFETCH below find their column types through Qt's metatype system. The macro has
// to stand outside any namespace and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(DeviceTcpState)
Q_DECLARE_METATYPE(DeviceDisplay::HomeView)
Q_DECLARE_METATYPE(DeviceDisplay::Tone)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// The default state is adb's own word for a device that is online and authorized, so a row names a
// state only when it wants another one.
AdbDevice device(const QString& serial, const QString& state = QStringLiteral("device")) {
    AdbDevice d;
    d.serial = serial;
    d.state = state;
    return d;
}
} // namespace

// Each check hands plain values to DeviceDisplay and compares what comes back, so the slots share
// no changing state and may run in any order. Qt Test fills a table by calling the slot with the
// same name plus _data first; renaming one of a pair without the other leaves its QFETCH lines
// without data.
class TestDeviceDisplay : public QObject {
    Q_OBJECT
    const Translator zh{QStringLiteral("zh")};
    // The exact words in the tables are the English ones; zh serves only a tone check.
    const Translator en{QStringLiteral("en")};

private slots:
    void viewChoice_data() {
        QTest::addColumn<DeviceTcpState>("link");
        QTest::addColumn<std::optional<QString>>("serial");
        QTest::addColumn<DeviceDisplay::HomeView>("view");
        const std::optional<QString> none;
        const std::optional<QString> one = QStringLiteral("ZUV-1B2");
        QTest::newRow("connected") << S::connected << one << View::deviceScreen;
        QTest::newRow("shellOnly") << S::shellOnly << one << View::deviceScreen;
        // A usable link is not enough for the device screen: with no serial selected the same two
        // states fall back to idle.
        QTest::newRow("connected, none selected") << S::connected << none << View::idle;
        QTest::newRow("shellOnly, none selected") << S::shellOnly << none << View::idle;
        QTest::newRow("connecting") << S::connecting << one << View::connecting;
        // Progress is shown without a selected serial too, unlike the device screen.
        QTest::newRow("authenticating") << S::authenticating << none << View::connecting;
        QTest::newRow("unauthorized") << S::unauthorized << one << View::authFailed;
        // Only a refused authorization has a view of its own; a failed link looks like a
        // disconnected one, even with a serial selected.
        QTest::newRow("failed") << S::failed << one << View::idle;
        QTest::newRow("disconnected") << S::disconnected << one << View::idle;
    }
    void viewChoice() {
        QFETCH(DeviceTcpState, link);
        QFETCH(std::optional<QString>, serial);
        QFETCH(DeviceDisplay::HomeView, view);
        QCOMPARE(DeviceDisplay::chooseHomeView(link, serial), view);
    }

    void readyVehicle() {
        QVERIFY(!DeviceDisplay::hasReadyVehicle({}));
        // The serial "?" counts as a vehicle although it lacks the ZUV- prefix.
        QVERIFY(DeviceDisplay::hasReadyVehicle({device("?")}));
        // The prefix is matched without regard to case.
        QVERIFY(DeviceDisplay::hasReadyVehicle({device("zuv-1b2")}));
        QVERIFY(!DeviceDisplay::hasReadyVehicle({device("emulator-5554")}));
        QVERIFY(!DeviceDisplay::hasReadyVehicle({device("ZUV-1B2", "unauthorized")}));
        // One ready vehicle is enough wherever it stands in the list: the first two entries fail,
        // one by serial and one by state, and the third decides.
        QVERIFY(DeviceDisplay::hasReadyVehicle({device("emulator-5554"), device("ZUV-1B2", "unauthorized"), device("ZUV-9")}));
        QVERIFY(DeviceDisplay::isLockedOut(QStringLiteral("too_many_failures")));
        QVERIFY(!DeviceDisplay::isLockedOut(QStringLiteral("auth_failed")));
        QVERIFY(!DeviceDisplay::isLockedOut(std::nullopt));
    }

    void headerLabel() {
        const QString adb = QStringLiteral("zuv-1b2");
        QCOMPARE(DeviceDisplay::headerLabel(DeviceDetailState::loading(), adb), QString("ZUV-1B2"));
        QCOMPARE(DeviceDisplay::headerLabel(DeviceDetailState::failure("x"), adb), QString("ZUV-1B2"));
        QCOMPARE(DeviceDisplay::headerLabel(DeviceDetailState::of(DeviceDetailInfo()), adb), QString("ZUV-1B2"));
        // The last three characters of the sn, upper-cased, give 1B2, which is also what the adb
        // serial gives; the next row tells the two sources apart.
        QCOMPARE(DeviceDisplay::headerLabel(DeviceDetailState::of(DeviceDetailInfo(identityOf("ZUV-DEMO000001a1b2"))), adb),
                 QString("ZUV-1B2"));
        // An sn shorter than three characters is used whole, and it wins over the adb serial.
        QCOMPARE(DeviceDisplay::headerLabel(DeviceDetailState::of(DeviceDetailInfo(identityOf("ab"))), adb), QString("ZUV-AB"));
        QCOMPARE(DeviceDisplay::vehicleShortLabel("x9z"), QString("ZUV-X9Z"));
        QCOMPARE(DeviceDisplay::vehicleShortLabel(""), QString("ZUV-"));
    }

    void linkStatus() {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(DeviceDisplay::linkStatus(S::connected, en), (DeviceDisplay::ToneText{"Authentication passed, ready", Tone::green}));
        QCOMPARE(DeviceDisplay::linkStatus(S::shellOnly, en).tone, Tone::orange);
        QCOMPARE(DeviceDisplay::linkStatus(S::shellOnly, en).text, en.translate("deviceLegacyMode"));
    }

    void basicCardFallbacks() {
        const DeviceDetailInfo empty;
        QCOMPARE(DeviceDisplay::serialText(empty), QString("—"));
        QCOMPARE(DeviceDisplay::modelText(empty), QString("未知"));
        QCOMPARE(DeviceDisplay::firmwareText(empty), QString("—"));
        // The adb model stands in only while the vehicle's own model is empty; the full info below
        // has both and shows S2.
        const DeviceDetailInfo adbOnly = withAdbModel(empty, "ZUV S1 Pro");
        QCOMPARE(DeviceDisplay::modelText(adbOnly), QString("ZUV S1 Pro"));
        const DeviceDetailInfo full = withAdbModel(DeviceDetailInfo(identityOf("ZUV-A1", "S2", "2.3.1")), "adb model");
        QCOMPARE(DeviceDisplay::serialText(full), QString("ZUV-A1"));
        QCOMPARE(DeviceDisplay::modelText(full), QString("S2"));
        QCOMPARE(DeviceDisplay::firmwareText(full), QString("2.3.1"));
        // Seconds are cut, not rounded: 09:05:59 stays 09:05.
        QCOMPARE(DeviceDisplay::builtAtText(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59))), QString("2026-03-07 09:05"));
    }

    void batteryLevel() {
        // Ten still belongs to red; orange starts at 11.
        QCOMPARE(DeviceDisplay::batteryTone(10), Tone::red);
        QCOMPARE(DeviceDisplay::batteryTone(11), Tone::orange);
        QCOMPARE(DeviceDisplay::batteryTone(0), Tone::red);
        // The fill is a fraction held within 0 and 1, so a level out of range cannot draw outside
        // the bar.
        QCOMPARE(DeviceDisplay::batteryFill(-5), 0.0);
        QCOMPARE(DeviceDisplay::batteryFill(150), 1.0);
        QCOMPARE(DeviceDisplay::batteryFill(42), 0.42);
    }

    void batteryHealth_data() {
        QTest::addColumn<qint64>("health");
        QTest::addColumn<QString>("text");
        QTest::addColumn<DeviceDisplay::Tone>("tone");
        // The rows sit on both sides of each limit: good from 80, fair from 60, poor from 1.
        QTest::newRow("80") << qint64(80) << "80% Good" << Tone::green;
        QTest::newRow("100") << qint64(100) << "100% Good" << Tone::green;
        QTest::newRow("79") << qint64(79) << "79% Fair" << Tone::orange;
        QTest::newRow("60") << qint64(60) << "60% Fair" << Tone::orange;
        QTest::newRow("59") << qint64(59) << "59% Poor" << Tone::red;
        QTest::newRow("1") << qint64(1) << "1% Poor" << Tone::red;
        // Zero and below count as no reading, so a dash replaces the percentage and the tone is
        // grey instead of red.
        QTest::newRow("0") << qint64(0) << "—" << Tone::grey;
        QTest::newRow("-3") << qint64(-3) << "—" << Tone::grey;
    }
    void batteryHealth() {
        QFETCH(qint64, health);
        QFETCH(QString, text);
        QFETCH(DeviceDisplay::Tone, tone);
        QCOMPARE(DeviceDisplay::batteryHealthText(health, en), (DeviceDisplay::ToneText{text, tone}));
    }

    void network_data() {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<DeviceDisplay::Tone>("tone");
        QTest::newRow("0") << qint64(0) << "No Network" << Tone::grey;
        QTest::newRow("1") << qint64(1) << "WiFi" << Tone::blue;
        QTest::newRow("2") << qint64(2) << "4G" << Tone::blue;
        QTest::newRow("3") << qint64(3) << "WiFi+4G" << Tone::blue;
        // Text and tone are chosen separately: 4 and -1 share the fallback text, which does not
        // follow the translator, but only the value above 0 is blue.
        QTest::newRow("4") << qint64(4) << "无网络" << Tone::blue;
        QTest::newRow("-1") << qint64(-1) << "无网络" << Tone::grey;
    }
    void network() {
        QFETCH(qint64, type);
        QFETCH(QString, text);
        QFETCH(DeviceDisplay::Tone, tone);
        QCOMPARE(DeviceDisplay::networkText(type, en), (DeviceDisplay::ToneText{text, tone}));
    }

    void statusTexts() {
        QCOMPARE(DeviceDisplay::mileageText(0), QString("0.0 km"));
        // Metres in, kilometres with one decimal out: 12340 is 12.34 km and shows as 12.3.
        QCOMPARE(DeviceDisplay::mileageText(12340), QString("12.3 km"));
        // A missing count differs from a count of zero, which is shown as a number.
        QCOMPARE(DeviceDisplay::cycleCountText(std::nullopt, en), QString("--"));
        QCOMPARE(DeviceDisplay::cycleCountText(qint64(0), en), QString("0 cycles"));
        QCOMPARE(DeviceDisplay::cycleCountText(qint64(312), en), QString("312 cycles"));
        QCOMPARE(DeviceDisplay::sosText(1, en), (DeviceDisplay::ToneText{"Reachable", Tone::green}));
        QCOMPARE(DeviceDisplay::sosText(0, en), (DeviceDisplay::ToneText{"Unreachable", Tone::grey}));
        // Only 1 means reachable; another non-zero value stays grey.
        QCOMPARE(DeviceDisplay::sosText(2, zh).tone, Tone::grey);
    }

    void factoryResetSuffix() {
        // A reported sn decides alone: its last four characters, upper-cased, and the adb serial
        // is ignored.
        QCOMPARE(DeviceDisplay::factoryResetSuffix("ZUV-DEMO000001a1b2", "ZUV-1B2"), QString("A1B2"));
        QCOMPARE(DeviceDisplay::factoryResetSuffix("x9z", "ZUV-1B2"), QString("X9Z"));
        // A vehicle that reported no sn: named by its adb serial after the separator.
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", "zuv-1b2"), QString("1B2"));
        // At most four characters remain after the separator too: PLAIN becomes LAIN.
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", "ZUV-PLAIN"), QString("LAIN"));
        // The last separator counts; cutting at the first one would give 12-X.
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", "R58M-12-X"), QString("X"));
        // Without a separator the last four characters of the whole serial are taken.
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", "emulator5554"), QString("5554"));
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", "?"), QString("?"));
        QCOMPARE(DeviceDisplay::factoryResetSuffix("", ""), QString());
    }

    void factoryResetInput_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "A1B2" << "A1B2" << true;
        // The input is trimmed and upper-cased before the comparison, so typing style does not
        // matter but length does.
        QTest::newRow("lower case with blanks") << "  x9z \t" << "X9Z" << true;
        QTest::newRow("one short") << "A1B" << "A1B2" << false;
        QTest::newRow("one more") << "A1B22" << "A1B2" << false;
        QTest::newRow("empty input") << "" << "A1B2" << false;
        // An empty suffix matches nothing. Plain equality would let an untouched field confirm the
        // reset of a vehicle that has neither sn nor serial.
        QTest::newRow("empty against empty") << "" << "" << false;
        // Trimming leaves this input empty, so the refusal has to hold after the trim as well.
        QTest::newRow("blanks against empty") << "   " << "" << false;
    }
    void factoryResetInput() {
        QFETCH(QString, input);
        QFETCH(QString, suffix);
        QFETCH(bool, matches);
        QCOMPARE(DeviceDisplay::factoryResetInputMatches(input, suffix), matches);
    }
};

// A core application is enough, since the checks handle only values and texts and open no window.
// The moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceDisplay)
#include "tst_DeviceDisplay.moc"
