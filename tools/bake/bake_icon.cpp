// Build step: scales the tool's icon to the sizes the first frames draw and
// writes each as raw pixels, so the start decodes no JPEG and scales nothing.
// Usage: bake_icon <source image> <output folder> <size>...
// Output "<folder>/app_icon_<size>.raw": width, height, bytes per line and
// QImage format as four little-endian uint32, then the pixel rows.
#include "RawImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bake_icon <source image> <output folder> <size>...\n");
        return 2;
    }
    const QImage source(args[1]);
    if (source.isNull()) {
        std::fprintf(stderr, "bake_icon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QDir().mkpath(args[2]);
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "bake_icon: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        // The same call the tool makes when no baked size exists.
        const QImage img = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray out;
        appendRawImage(out, img);
        QFile f(QDir(args[2]).filePath(QStringLiteral("app_icon_%1.raw").arg(size)));
        if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
            std::fprintf(stderr, "bake_icon: cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    return 0;
}
