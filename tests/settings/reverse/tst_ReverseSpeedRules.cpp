// The reverse speed limit's numbers: rounding to tenths, the scale sent, the
// page's start value from the tab's scale, and the tab's reading rule.
#include "core/Json.h"
#include "settings/reverse/ReverseSpeedLimitPageState.h"
#include "settings/reverse/ReverseSpeedLimitTabState.h"

#include <QtTest>

namespace {
// QCOMPARE on doubles is fuzzy: an unrounded 1.2000000000000002 would pass as
// 1.2. Every digit counts here.
QString exact(double v) { return QString::number(v, 'g', 17); }
} // namespace

// The slots call static functions of the two state classes with literal values, so no window, link
// or simulated vehicle takes part.
class TestReverseSpeedRules : public QObject {
    Q_OBJECT
private slots:
    void roundToTenth() {
        // Halves go away from zero: 1.75 gives 1.8 and -0.25 gives -0.3. 1.449 must give 1.4,
        // which rounding in two steps (1.45, then 1.5) would miss.
        const struct {
            double in, out;
        } rows[] = {{1.2000000000000002, 1.2}, {1.72, 1.7}, {1.75, 1.8}, {1.449, 1.4}, {0.6, 0.6}, {2.0, 2.0},
                    {1.0 + 0.1 + 0.1 + 0.1, 1.3}, {-0.25, -0.3}};
        for (const auto& r : rows) QCOMPARE(exact(ReverseSpeedLimitPageState::roundToTenth(r.in)), exact(r.out));
    }

    void scaleSent() {
        // The scale is the limit divided by 2.0, so 1.3 gives 0.65. Comparing the dumped text also
        // pins the number's form: 2.0 must leave as 1.0, not as 1.
        QCOMPARE(json::dump(Json(ReverseSpeedLimitPageState::scaleOf(1.3))), QByteArray("0.65"));
        QCOMPARE(json::dump(Json(ReverseSpeedLimitPageState::scaleOf(2.0))), QByteArray("1.0"));
        QCOMPARE(json::dump(Json(ReverseSpeedLimitPageState::scaleOf(1.0))), QByteArray("0.5"));
        QCOMPARE(json::dump(Json(ReverseSpeedLimitPageState::scaleOf(1.7))), QByteArray("0.85"));
    }

    void readScale_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<double>("scale"); // -1: the read fails
        QTest::newRow("0.75") << R"({"cur_scale":0.75})" << 0.75;
        QTest::newRow("integer 1") << R"({"cur_scale":1})" << 1.0;
        // Absent and null both read as the full scale 1.0, numbers are clamped to 0.0 to 1.0, and
        // only a value of the wrong type throws.
        QTest::newRow("absent") << "{}" << 1.0;
        QTest::newRow("null") << R"({"cur_scale":null})" << 1.0;
        QTest::newRow("above") << R"({"cur_scale":1.3})" << 1.0;
        QTest::newRow("below") << R"({"cur_scale":-0.2})" << 0.0;
        QTest::newRow("0.3 kept") << R"({"cur_scale":0.3})" << 0.3;
        QTest::newRow("text") << R"({"cur_scale":"x"})" << -1.0;
    }
    void readScale() {
        QFETCH(QString, data);
        QFETCH(double, scale);
        const Json d = json::parse(data.toUtf8());
        // A negative expectation can't clash with a real result, because -0.2 already reads as
        // 0.0.
        if (scale < 0)
            QVERIFY_THROWS_EXCEPTION(json::TypeError, ReverseSpeedLimitTabState::readScale(d));
        else
            QCOMPARE(exact(ReverseSpeedLimitTabState::readScale(d)), exact(scale));
    }
};

QTEST_GUILESS_MAIN(TestReverseSpeedRules)
#include "tst_ReverseSpeedRules.moc"
