// What the flash reads from the vehicle's output: adb push's percentages and
// the controller client's status numbers.
#include "ota/OtaFlashOutputs.h"

#include <QTest>

using OptInt = std::optional<int>;

// Feeds sample output to the two readers and compares the numbers they find. An empty optional
// means that a number is absent or unusable, which keeps it apart from a real 0. The controller's
// three numbers are judged one by one, so a bad one does not spoil the others.
class TestOtaFlashOutputs : public QObject {
    Q_OBJECT
private slots:
    void pushPercent_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<OptInt>("percent");
        QTest::newRow("padded") << "[  7%] /userdata/update.img\r" << OptInt(7);
        // With two percentages in one piece the earlier one is returned, 40 and not 41.
        QTest::newRow("first of two") << "[ 40%] x\r[ 41%] x\r" << OptInt(40);
        QTest::newRow("done") << "[100%] /userdata/update.img\r" << OptInt(100);
        // Out of range gives no value; it is not cut down to 100.
        QTest::newRow("beyond 100") << "[999%] /userdata/update.img\r" << OptInt();
        // Twenty digits do not fit an int, and must not wrap round to a believable percentage.
        QTest::newRow("too long for a number") << "[99999999999999999999%]" << OptInt();
        QTest::newRow("no brackets") << "42% done" << OptInt();
    }
    void pushPercent() {
        QFETCH(QString, piece);
        QFETCH(OptInt, percent);
        QCOMPARE(otaoutputs::pushPercent(piece), percent);
    }

    void ecuStatus_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<OptInt>("status");
        QTest::addColumn<OptInt>("progress");
        QTest::addColumn<OptInt>("reason");
        QTest::newRow("half-width") << "状态: 3 进度: 45" << OptInt(3) << OptInt(45) << OptInt();
        // The full-width colon with no space after it is read too, and the missing progress does
        // not stop the reason from being found.
        QTest::newRow("full-width, reason") << "状态：3 失败原因：7" << OptInt(3) << OptInt() << OptInt(7);
        // 250 is dropped while status 3 stands.
        QTest::newRow("progress beyond 100") << "状态: 3 进度: 250" << OptInt(3) << OptInt() << OptInt();
        QTest::newRow("numbers too long") << "状态: 99999999999 进度: 99999999999" << OptInt() << OptInt() << OptInt();
    }
    void ecuStatus() {
        QFETCH(QString, output);
        QFETCH(OptInt, status);
        QFETCH(OptInt, progress);
        QFETCH(OptInt, reason);
        const otaoutputs::EcuStatus s = otaoutputs::readEcuStatus(output);
        QCOMPARE(s.status, status);
        QCOMPARE(s.progress, progress);
        QCOMPARE(s.reason, reason);
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashOutputs)
#include "tst_OtaFlashOutputs.moc"
