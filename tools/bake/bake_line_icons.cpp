// Build step: draws the line icons the first frames show and writes them as
// one bundle of raw pixels, so the start parses no SVG for them.
// Usage: bake_line_icons <output file>
// Each icon: its name, colour and size as three little-endian uint32, then
// width, height, bytes per line and QImage format as four more, then the rows.
#include "RawImage.h"
#include "core/ui/LineIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bake_line_icons <output file>\n");
        return 2;
    }
    QByteArray out;
    for (const FirstFrameIcon& icon : firstFrameLineIcons()) {
        const QImage img = renderLineIcon(icon.name, QColor::fromRgba(icon.color), icon.size);
        appendRawU32(out, quint32(icon.name));
        appendRawU32(out, icon.color);
        appendRawU32(out, quint32(icon.size));
        appendRawImage(out, img);
    }
    QDir().mkpath(QFileInfo(args[1]).absolutePath());
    QSaveFile f(args[1]);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        std::fprintf(stderr, "bake_line_icons: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
