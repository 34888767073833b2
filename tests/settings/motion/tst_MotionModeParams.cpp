// The motion parameter conversions and records: one table over the vehicle's
// values from the read to the label, the report and the value written back.
#include "settings/motion/MotionModeParams.h"

#include <QtTest>

using namespace motionparams;

namespace {
// Fills the four positions in the order the tests rely on: index 0 is maxAccLinear, 1
// minAccLinear, 2 maxAccAngular and 3 minAccAngular.
MotionPositions all(double p) { return {p, p, p, p}; }
} // namespace

class TestMotionModeParams : public QObject {
    Q_OBJECT
private slots:
    // A position is the thousandths less 200, divided by 100 and held between 0 and 10: 800 gives
    // 6, 1200 gives 10. The columns follow one value through each conversion, so a row shows where
    // two of them round differently.
    void valueTable_data() {
        QTest::addColumn<qint64>("thousandths");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("gear");
        QTest::addColumn<double>("scale");
        QTest::addColumn<qint64>("written");
        QTest::newRow("200") << qint64(200) << 0.0 << "0  (×0.2)" << 0 << 0.2 << qint64(200);
        // In doubles 0.3 - 0.2 is slightly less than 0.1, so the position ends just under 1. The
        // gear has to be rounded to the nearest step; cutting off the fraction would turn this row
        // into gear 0.
        QTest::newRow("300 a hair below") << qint64(300) << 0.9999999999999998 << "1  (×0.3)" << 1 << 0.3 << qint64(300);
        QTest::newRow("500 a hair below") << qint64(500) << 2.9999999999999996 << "3  (×0.5)" << 3 << 0.5 << qint64(500);
        QTest::newRow("800 a hair above") << qint64(800) << 6.000000000000001 << "6  (×0.8)" << 6 << 0.8 << qint64(800);
        QTest::newRow("1000") << qint64(1000) << 8.0 << "8  (×1.0)" << 8 << 1.0 << qint64(1000);
        QTest::newRow("1200") << qint64(1200) << 10.0 << "10  (×1.2)" << 10 << 1.2 << qint64(1200);
        // Unclamped, 150 would give -0.5. The position is held at 0, and writing it back gives
        // 200, so a value out of range does not survive a save unchanged.
        QTest::newRow("150 clamps") << qint64(150) << 0.0 << "0  (×0.2)" << 0 << 0.2 << qint64(200);
        QTest::newRow("1500 clamps") << qint64(1500) << 10.0 << "10  (×1.2)" << 10 << 1.2 << qint64(1200);
        // A hair below the half step: step 0, while the factor 0.25 rounds up.
        QTest::newRow("250 below the half step") << qint64(250) << 0.49999999999999989 << "0  (×0.3)" << 0 << 0.2 << qint64(250);
        // A half step rounds up for the gear, 8.5 to 9, and the record's scale follows the gear to
        // 1.1. The value written stays 1050, because it is derived from the position and not from
        // the gear.
        QTest::newRow("1050 half step") << qint64(1050) << 8.5 << "9  (×1.1)" << 9 << 1.1 << qint64(1050);
    }
    void valueTable() {
        QFETCH(qint64, thousandths);
        QFETCH(double, position);
        QFETCH(QString, label);
        QFETCH(int, gear);
        QFETCH(double, scale);
        QFETCH(qint64, written);
        const double p = sliderFromThousandths(thousandths);
        // Exact (QCOMPARE would compare doubles fuzzily): the hair off the step matters.
        QVERIFY2(p == position, qPrintable(QString::number(p, 'g', 17)));
        QCOMPARE(shownLabel(p), label);
        // The record's scale comes from the whole gear, while the label's factor comes from the
        // position. For 250 the label therefore shows ×0.3 and the record holds 0.2.
        const MotionParamValue v = MotionParamValue::fromSlider(p);
        QCOMPARE(v.gear, gear);
        // Compared exactly as well: adding 0.2 and 0.1 would give 0.30000000000000004, which is
        // not the 0.3 of the table.
        QVERIFY2(v.scale == scale, qPrintable(QString::number(v.scale, 'g', 17)));
        QCOMPARE(thousandthsFromSlider(p), written);
    }

    // A missing key is no error: the mode becomes 0 and each scale 1000, which is position 8.
    // Comparing the dumped text also pins the key order, with the mode first and sport ahead of
    // comfort.
    void readAndWriteBack() {
        const Reading empty = readData(Json::object());
        QCOMPARE(empty.mode, 0);
        QCOMPARE(empty.comfort, all(8.0));
        QCOMPARE(empty.sport, all(8.0));
        const Json map = paramsMap(empty.mode, empty.comfort, empty.sport);
        QCOMPARE(json::dump(map),
                 QByteArray(R"({"motion_mode":0,"sport_max_acc_linear_scale":1000,"sport_min_acc_linear_scale":1000,)"
                            R"("sport_max_acc_angular_scale":1000,"sport_min_acc_angular_scale":1000,)"
                            R"("comfort_max_acc_linear_scale":1000,"comfort_min_acc_linear_scale":1000,)"
                            R"("comfort_max_acc_angular_scale":1000,"comfort_min_acc_angular_scale":1000})"));

        // A mode outside 0 and 1 is kept and written back; the record calls it comfort.
        Json data = Json{{"motion_mode", 2}, {"sport_min_acc_angular_scale", 500}, {"comfort_max_acc_linear_scale", nullptr}};
        // A key holding null counts as missing, so comfort's first position is 8 although the key
        // is there.
        const Reading odd = readData(data);
        QCOMPARE(odd.mode, 2);
        QCOMPARE(odd.comfort[0], 8.0);
        QCOMPARE(paramsMap(odd.mode, odd.comfort, odd.sport)["motion_mode"], Json(2));
        QCOMPARE(paramsMap(odd.mode, odd.comfort, odd.sport)["sport_min_acc_angular_scale"], Json(500));
        QCOMPARE(MotionModeParams::fromSliders(odd.mode, odd.comfort, odd.sport).mode, QStringLiteral("comfort"));
        QCOMPARE(MotionModeParams::fromSliders(1, odd.comfort, odd.sport).mode, QStringLiteral("sport"));
    }

    // The rows are JSON texts so that the parser decides each number's type: 1000.0 is a real
    // although its value is whole, and is refused like 1000.5.
    void wrongTypesFailTheRead_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("real") << QByteArray(R"({"comfort_min_acc_linear_scale": 1000.5})");
        QTest::newRow("whole real") << QByteArray(R"({"sport_max_acc_linear_scale": 1000.0})");
        QTest::newRow("text") << QByteArray(R"({"sport_max_acc_angular_scale": "1000"})");
        QTest::newRow("mode as text") << QByteArray(R"({"motion_mode": "1"})");
    }
    void wrongTypesFailTheRead() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(json::TypeError, readData(json::parse(data)));
    }

    // Records compare by mode and gear, not by position: 1040 reads as about 8.4, which is gear 8,
    // the same as 1000. Equal records must also hash alike.
    void recordEquality() {
        const MotionModeParams a = MotionModeParams::fromSliders(0, all(sliderFromThousandths(1000)), all(8.0));
        const MotionModeParams b = MotionModeParams::fromSliders(0, all(sliderFromThousandths(1040)), all(8.0));
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != MotionModeParams::fromSliders(1, all(8.0), all(8.0)));
        // Only the last sport position differs here, so the comparison has to reach the end of
        // both sets.
        QVERIFY(a != MotionModeParams::fromSliders(0, all(8.0), {8.0, 8.0, 8.0, 9.0}));
        // A position dragged to step 3 and one read from 500 report the same.
        QCOMPARE(MotionParamValue::fromSlider(3.0), MotionParamValue::fromSlider(sliderFromThousandths(500)));
    }

    // The exact text matters because a change report carries it as a string: no blanks, names
    // unescaped, 1.0 with its decimal, and comfort ahead of sport, the reverse of the map written
    // to the vehicle.
    void defaultRecordText() {
        const QByteArray set = R"({"maxAccLinear":{"name":"起步力度","scale":1.0,"gear":8},)"
                               R"("minAccLinear":{"name":"刹车反馈","scale":1.0,"gear":8},)"
                               R"("maxAccAngular":{"name":"转向快慢","scale":1.0,"gear":8},)"
                               R"("minAccAngular":{"name":"转向停止","scale":1.0,"gear":8}})";
        QCOMPARE(MotionModeParams::fromSliders(0, all(8.0), all(8.0)).toJsonText(),
                 QByteArray(R"({"mode":"comfort","comfort":)") + set + R"(,"sport":)" + set + "}");
    }
};

QTEST_GUILESS_MAIN(TestMotionModeParams)
#include "tst_MotionModeParams.moc"
