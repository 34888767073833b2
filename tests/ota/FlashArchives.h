#pragma once
// Firmware packages built in the test: regular archives through libzip, and
// hostile ones through a tiny writer of stored entries that writes whatever
// name, attributes and CRC it is given.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>
#include <zip.h>
#include <zlib.h>

struct ZipEntry {
    QString name;
    QByteArray bytes;
    bool stored = false; // else deflated
};

// A regular archive; false when libzip refused.
inline bool writeZip(const QString& path, const QList<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const ZipEntry& e : entries) {
        // libzip reads the source when the archive is closed: the bytes live in the list until then.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(archive) == 0;
}

// One stored entry exactly as given.
struct RawEntry {
    QByteArray name;
    QByteArray bytes;
    bool symlink = false;  // unix mode lrwxrwxrwx in the external attributes
    bool badCrc = false;   // the CRC of other bytes
};

namespace rawzip {
inline void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
inline void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
} // namespace rawzip

// The archive's bytes; cutAt > 0 keeps only that many (a truncated download).
inline QByteArray rawZip(const QList<RawEntry>& entries, qsizetype cutAt = 0) {
    using namespace rawzip;
    QByteArray out;
    QByteArray central;
    for (const RawEntry& e : entries) {
        quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(e.bytes.constData()), uInt(e.bytes.size())));
        if (e.badCrc) crc ^= 0xdeadbeef;
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(e.bytes.size()));
        put32(out, quint32(e.bytes.size()));
        put16(out, quint16(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.bytes;

        put32(central, 0x02014b50);
        put16(central, quint16((3 << 8) | 20)); // made by unix
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(e.bytes.size()));
        put32(central, quint32(e.bytes.size()));
        put16(central, quint16(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.symlink ? (0120777u << 16) : (0100644u << 16));
        put32(central, offset);
        central += e.name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return cutAt > 0 ? out.left(cutAt) : out;
}
