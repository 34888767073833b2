#pragma once
// The raw pixel form the tool reads baked images in: width, height, bytes per
// line and QImage format as four little-endian uint32, then the rows.
#include <QByteArray>
#include <QImage>
#include <QtEndian>

inline void appendRawU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

inline void appendRawImage(QByteArray& out, const QImage& img) {
    appendRawU32(out, quint32(img.width()));
    appendRawU32(out, quint32(img.height()));
    appendRawU32(out, quint32(img.bytesPerLine()));
    appendRawU32(out, quint32(img.format()));
    out.append(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
}
