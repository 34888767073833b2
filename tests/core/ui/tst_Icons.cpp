#include "core/ui/Icons.h"

#include <QtTest>

// The sizes the first frames draw come baked by the build; they must be the
// picture the tool would otherwise scale from its icon file.
class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void bakedSizesMatchTheScaledIcon_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("rail") << 56;
        QTest::newRow("login") << 72;
        QTest::newRow("window") << 256;
        QTest::newRow("not baked") << 40;
    }
    void bakedSizesMatchTheScaledIcon() {
        QFETCH(int, size);
        const QImage source(QStringLiteral(":/images/app_icon.jpg"));
        QVERIFY(!source.isNull());
        const QImage expected = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QImage got = appIconImage(size).toImage();
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(appIconImage(size).cacheKey(), appIconImage(size).cacheKey()); // made once
    }
    void theBuildBakedTheFirstFrameSizes() {
        for (int size : {56, 72, 256}) QVERIFY(QFile::exists(QStringLiteral(":/baked/app_icon_%1.raw").arg(size)));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_Icons.moc"
