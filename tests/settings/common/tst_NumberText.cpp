// Number texts of the settings tabs: exact ties away from zero, everything
// else by the value's exact decimal expansion.
#include "settings/common/NumberText.h"

#include <QtTest>

// Pairs values that are exact ties in binary, such as 0.25 and 2.5, with values that only look
// like ties when written in decimal, such as 0.35.
class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void numberTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("tie up") << 0.25 << 1 << "0.3";
        QTest::newRow("tie negative") << -0.25 << 1 << "-0.3";
        QTest::newRow("tie whole") << 2.5 << 0 << "3";
        QTest::newRow("below a tie") << 0.35 << 1 << "0.3"; // 0.34999999999999997...
        QTest::newRow("above a tie") << 1.05 << 1 << "1.1"; // 1.0500000000000000444...
        QTest::newRow("speed") << 1.26 << 1 << "1.3";
        QTest::newRow("carry") << 9.96 << 1 << "10.0";
        // Rounds to zero, and the minus sign goes with it, so the text is never "-0.0".
        QTest::newRow("negative to zero") << -0.04 << 1 << "0.0";
        QTest::newRow("two decimals") << 1.005 << 2 << "1.00"; // 1.00499999999999989...
    }
    void numberTexts() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(numbertext::fixed(value, decimals), text);
    }

    // A whole number keeps one decimal. Otherwise there are as many digits as it takes to read
    // back the same double, which for 0.1 + 0.2 means all 17, as the sum is not the double nearest
    // to 0.3.
    void shortestTexts() {
        QCOMPARE(numbertext::shortest(1.0), QStringLiteral("1.0"));
        QCOMPARE(numbertext::shortest(0.5), QStringLiteral("0.5"));
        QCOMPARE(numbertext::shortest(1000.5), QStringLiteral("1000.5"));
        QCOMPARE(numbertext::shortest(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_NumberText.moc"
