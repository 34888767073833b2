#include "core/ui/Icons.h"
#include "core/ui/LineIcons.h"

#include <QResource>
#include <QtEndian>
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

    // The bundle holds each line icon of the first frames, drawn as the tool
    // draws it, and the tool hands out the same picture either way.
    void bakedLineIconsAreTheDrawnOnes() {
        const QResource res(QStringLiteral(":/baked/line_icons.raw"));
        QVERIFY(res.isValid());
        QCOMPARE(res.compressionAlgorithm(), QResource::NoCompression);
        const uchar* p = res.data();
        qint64 left = res.size();
        const auto u32 = [&p](int i) { return qFromLittleEndian<quint32>(p + 4 * i); };
        for (const FirstFrameIcon& icon : firstFrameLineIcons()) {
            QVERIFY(left >= 28);
            QCOMPARE(u32(0), quint32(icon.name));
            QCOMPARE(u32(1), quint32(icon.color));
            QCOMPARE(u32(2), quint32(icon.size));
            const QImage baked(p + 28, int(u32(3)), int(u32(4)), qsizetype(u32(5)), QImage::Format(u32(6)));
            const qint64 bytes = 28 + qint64(u32(5)) * u32(4);
            QVERIFY(bytes <= left);
            const QImage drawn = renderLineIcon(icon.name, QColor::fromRgba(icon.color), icon.size);
            QCOMPARE(baked.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
            const QImage shown = iconPixmap(icon.name, QColor::fromRgba(icon.color), icon.size).toImage();
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
            p += bytes;
            left -= bytes;
        }
        QCOMPARE(left, 0);
        // One that was not baked is drawn.
        const QImage other = iconPixmap(IconName::Email, Qt::red, 20).toImage();
        QCOMPARE(other.convertToFormat(QImage::Format_ARGB32),
                 renderLineIcon(IconName::Email, Qt::red, 20).convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_Icons.moc"
