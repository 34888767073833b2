#include "core/ui/Icons.h"

#include "core/ui/LineIcons.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QResource>
#include <QtEndian>

namespace {
// The build bakes what the first frames draw as raw pixels: a header of width,
// height, bytes per line and format, then the rows. Null when the bytes there
// do not hold one; `used` is what the image took.
QImage rawImageAt(const uchar* p, qint64 available, qint64* used = nullptr) {
    if (available < 16) return {};
    const auto field = [p](int i) { return qFromLittleEndian<quint32>(p + 4 * i); };
    const quint32 w = field(0), h = field(1), bpl = field(2), format = field(3);
    const quint64 bytes = quint64(bpl) * h;
    if (w == 0 || h == 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats ||
        bytes > quint64(available - 16))
        return {};
    if (used) *used = 16 + qint64(bytes);
    // Compiled-in resource data stays valid for the whole process, so the
    // image can use it where it lies.
    return QImage(p + 16, int(w), int(h), qsizetype(bpl), QImage::Format(format));
}

const uchar* uncompressedData(const QResource& res) {
    return res.isValid() && res.compressionAlgorithm() == QResource::NoCompression ? res.data() : nullptr;
}

QImage bakedAppIcon(int size) {
    const QResource res(QStringLiteral(":/baked/app_icon_%1.raw").arg(size));
    const uchar* p = uncompressedData(res);
    if (!p) return {};
    qint64 used = 0;
    QImage image = rawImageAt(p, res.size(), &used);
    return used == res.size() ? image : QImage();
}

QString lineIconKey(IconName name, QRgb color, int size) {
    return QStringLiteral("%1/%2/%3").arg(int(name)).arg(color).arg(size);
}

// The line icons' bundle: for each, its name, colour and size as three
// little-endian uint32, then the image as above.
const QHash<QString, QImage>& bakedLineIcons() {
    static const QHash<QString, QImage> icons = [] {
        QHash<QString, QImage> found;
        const QResource res(QStringLiteral(":/baked/line_icons.raw"));
        const uchar* p = uncompressedData(res);
        qint64 left = p ? res.size() : 0;
        while (left >= 12) {
            const auto field = [p](int i) { return qFromLittleEndian<quint32>(p + 4 * i); };
            qint64 used = 0;
            const QImage image = rawImageAt(p + 12, left - 12, &used);
            if (image.isNull()) break;
            found.insert(lineIconKey(IconName(field(0)), field(1), int(field(2))), image);
            p += 12 + used;
            left -= 12 + used;
        }
        return found;
    }();
    return icons;
}
} // namespace

QPixmap iconPixmap(IconName name, const QColor& color, int size) {
    // The same few icons are drawn again on every rebuild of a page.
    static QHash<QString, QPixmap> cache;
    const QString key = lineIconKey(name, color.rgba(), size);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image = dpr == 1.0 ? bakedLineIcons().value(key) : QImage();
    if (image.isNull()) image = renderLineIcon(name, color, size, dpr);
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(dpr);
    cache.insert(key, pm);
    return pm;
}

QPixmap appIconImage(int size) {
    static QHash<int, QPixmap> scaled;
    if (auto it = scaled.constFind(size); it != scaled.constEnd()) return *it;
    QImage image = bakedAppIcon(size);
    if (image.isNull()) {
        static const QImage source(QStringLiteral(":/images/app_icon.jpg"));
        image = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QPixmap pm = QPixmap::fromImage(image);
    scaled.insert(size, pm);
    return pm;
}

QIcon appIcon(IconName name, const QColor& color, int size) { return QIcon(iconPixmap(name, color, size)); }
