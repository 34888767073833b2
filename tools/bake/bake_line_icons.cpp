// Build step: draws the line icons the first frames show and writes them as
// one bundle of raw pixels, so the start parses no SVG for them.
// Usage: bake_line_icons <output file>
// Each icon: its name, colour and size as three little-endian uint32, then
// width, height, bytes per line and QImage format as four more, then the rows.
#include "core/ui/LineIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstdio>

namespace {
void appendU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bake_line_icons <output file>\n");
        return 2;
    }
    QByteArray out;
    for (const LineIconSpec& spec : firstFrameLineIcons()) {
        const QImage img = renderLineIcon(spec.name, QColor::fromRgba(spec.color), spec.size);
        appendU32(out, quint32(spec.name));
        appendU32(out, spec.color);
        appendU32(out, quint32(spec.size));
        appendU32(out, quint32(img.width()));
        appendU32(out, quint32(img.height()));
        appendU32(out, quint32(img.bytesPerLine()));
        appendU32(out, quint32(img.format()));
        out.append(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
    }
    QDir().mkpath(QFileInfo(args[1]).absolutePath());
    QSaveFile f(args[1]);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        std::fprintf(stderr, "bake_line_icons: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
