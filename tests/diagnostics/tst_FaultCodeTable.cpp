// The fault-code catalogue, its check groups and the display rules every
// fault view shares.
#include "core/Translator.h"
#include "diagnostics/FaultCodeTable.h"

#include <QtTest>
#include <ctime>
#include <set>

// Checks the catalogue through its free functions alone, so the slots share no state and need no
// order. The two table-driven slots take their rows from the `_data` function before them. Only
// the time check touches something global, the process's time zone, and it puts that back before
// it compares anything.
class TestFaultCodeTable : public QObject {
    Q_OBJECT
private slots:
    void everyCodeInExactlyOneGroup() {
        // These 21 codes are the reference: a code added to a group, or taken from one, fails the
        // size comparison below until this list follows.
        const std::vector<int> codes = {10, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 40, 50, 60, 70, 81, 100, 201};
        // A multiset keeps duplicates. A code listed in two groups would give a count of 2, which
        // a plain set would hide.
        std::multiset<int> grouped;
        for (const FaultCheckGroup& g : faultCheckGroups())
            for (int c : g.codes) {
                grouped.insert(c);
                QVERIFY2(faultCodeInfo(c), qPrintable(QString::number(c)));
            }
        QCOMPARE(faultCheckGroups().size(), std::size_t(10));
        // With equal sizes, a count of one for each listed code leaves no room for an extra code
        // in a group.
        QCOMPARE(grouped.size(), codes.size());
        for (int c : codes) QCOMPARE(int(grouped.count(c)), 1);
        // The result is used without a test for end(): the loop above has returned from the slot
        // by now if 201 was in no group.
        const auto motor = std::find_if(faultCheckGroups().begin(), faultCheckGroups().end(), [](const FaultCheckGroup& g) {
            return std::find(g.codes.begin(), g.codes.end(), 201) != g.codes.end();
        });
        QCOMPARE(QString(motor->labelKey), QString("checkLabel_motorController"));
        // 15 critical of which 4 alerts; 60 the only info row.
        int critical = 0, alerts = 0, info = 0;
        for (int c : codes) {
            // Not null here, because each listed code was found in a group and each grouped code
            // was found in the catalogue.
            const FaultCodeInfo* row = faultCodeInfo(c);
            QCOMPARE(row->code, c);
            critical += row->level == FaultLevel::critical;
            alerts += row->isAlert;
            info += row->level == FaultLevel::info;
        }
        QCOMPARE(critical, 15);
        QCOMPARE(alerts, 4);
        QCOMPARE(info, 1);
        QCOMPARE(faultLevelText(FaultLevel::info), QString("FaultLevel.info"));
    }

    void displayTexts_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("labelKey");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        const QString unknownDesc = QStringLiteral("未知故障码，请联系技术支持。");
        // Code 24 is both critical and an alert, and the alert label wins. Code 10 is critical
        // without being an alert and gets the critical label.
        QTest::newRow("24 zh") << "zh" << 24 << "faultLevelAlert" << "左电机温度过高"
                               << "左电机温度过高，系统安全热保护已触发，设备已暂停行驶。通常由长距离爬坡、在柔软地面行驶或车轮受阻引起。冷却后即可恢复。";
        QTest::newRow("24 en") << "en" << 24 << "faultLevelAlert" << "Left Motor Overheating"
                               << "Left motor temperature too high. Thermal protection triggered and device has paused. "
                                  "Typically caused by long uphill travel, soft terrain, or wheel obstruction. Will recover after cooling.";
        QTest::newRow("10 en") << "en" << 10 << "faultLevelCritical" << "Joystick Fault"
                               << "Joystick sensor data anomaly detected. Device has paused for safety.";
        QTest::newRow("30 zh") << "zh" << 30 << "faultLevelWarning" << "左侧雷达异常"
                               << "检测到左侧雷达传感器异常，Kelvarr（智能穿行）功能已禁用。";
        // Code 60 has the level info, yet it is shown with the warning label.
        QTest::newRow("60 en") << "en" << 60 << "faultLevelWarning" << "Wi-Fi Fault"
                               << "Device upgrade and data sync unavailable. Wi-Fi fault prevents firmware updates and data syncing.";
        QTest::newRow("201 en") << "en" << 201 << "faultLevelCritical" << "Motor Overcurrent"
                                << "Overcurrent detected in at least one motor (left or right wheel), and the PSB firmware "
                                   "version is below V1.12.0. Drive output has been stopped to prevent incidents.";
        // A code without a row falls back to the warning label and a title that carries the
        // number. These texts stay Chinese under "en" too.
        QTest::newRow("999 zh") << "zh" << 999 << "faultLevelWarning" << "未知故障 (code=999)" << unknownDesc;
        QTest::newRow("999 en") << "en" << 999 << "faultLevelWarning" << "未知故障 (code=999)" << unknownDesc;
        QTest::newRow("0 en") << "en" << 0 << "faultLevelWarning" << "未知故障 (code=0)" << unknownDesc;
    }
    void displayTexts() {
        QFETCH(QString, lang);
        QFETCH(int, code);
        QFETCH(QString, labelKey);
        QFETCH(QString, title);
        QFETCH(QString, description);
        const Translator t(lang);
        // Null for 999 and 0. It is passed on as it is, since the three text functions have to
        // accept a code without a row.
        const FaultCodeInfo* row = faultCodeInfo(code);
        QCOMPARE(faultLevelLabelKey(row), labelKey);
        QCOMPARE(faultTitleText(t, code, row), title);
        QCOMPARE(faultDescriptionText(t, code, row), description);
    }

    void theRowKeepsItsChineseTitle() {
        QCOMPARE(QString::fromUtf8(faultCodeInfo(201)->title), QString("电机过流"));
        QCOMPARE(faultChineseTitle(201, faultCodeInfo(201)), QString("电机过流"));
        QCOMPARE(checkGroupLabel(Translator("en"), "checkLabel_navigation"), QString("Navigation Control System"));
        // A key without a translation comes back as itself.
        QCOMPARE(checkGroupLabel(Translator("en"), "checkLabel_nothing"), QString("checkLabel_nothing"));
    }

    // Each row in the local zone it names, the time made there from a
    // vehicle's stamp in seconds (0: none); the last stamp a vehicle can send
    // is the end of 9999 in UTC, which is already 10000 east of it.
    void faultTimes_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("UTC") << qint64(1741338302) << "2025-03-07 09:05:02";
        // 28,800 seconds before the stamp above, so eight hours east of UTC it gives the same
        // text.
        QTest::newRow("plain at UTC+8") << QByteArray("Asia/Shanghai") << qint64(1741309502) << "2025-03-07 09:05:02";
        QTest::newRow("none") << QByteArray("UTC") << qint64(0) << "--";
        QTest::newRow("end of 9999 in UTC") << QByteArray("UTC") << qint64(253402300799) << "9999-12-31 23:59:59";
        // Eight hours on, the local time is 10000-01-01 07:59:59, and a five-digit year reads as
        // no time.
        QTest::newRow("end of 9999 at UTC+8") << QByteArray("Asia/Shanghai") << qint64(253402300799) << "--";
        QTest::newRow("end of 9999 at UTC-5") << QByteArray("America/New_York") << qint64(253402300799) << "9999-12-31 18:59:59";
        // Only 0 stands for "none". Second 1 is a real stamp, even where its local date falls in
        // 1969.
        QTest::newRow("first second at UTC-5") << QByteArray("America/New_York") << qint64(1) << "1969-12-31 19:00:01";
    }
    void faultTimes() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        // Asked separately, because qgetenv() returns an empty array both for an unset variable
        // and for an empty one.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", tz);
        // Makes the C library read TZ again; changing the variable alone need not change the local
        // zone.
        tzset();
        // The text has to be made while the row's zone is in force. The comparison waits until the
        // zone is restored, because a failing QCOMPARE returns at once and would leave the wrong
        // zone to later slots.
        const QString got = formatFaultTime(faultTimeFromSeconds(seconds));
        if (hadTz) qputenv("TZ", saved);
        else qunsetenv("TZ");
        tzset();
        QCOMPARE(got, expected);
    }

    void localFieldsAsGiven() {
        QCOMPARE(formatFaultTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))), QString("2025-03-07 09:05:02"));
        // The year is not padded to four digits.
        QCOMPARE(formatFaultTime(QDateTime(QDate(999, 12, 31), QTime(23, 0, 0))), QString("999-12-31 23:00:00"));
        QCOMPARE(formatFaultTime(std::nullopt), QString("--"));
    }
};

QTEST_GUILESS_MAIN(TestFaultCodeTable)
#include "tst_FaultCodeTable.moc"
