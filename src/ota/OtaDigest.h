#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// MD5 of a download, fed chunk by chunk as the bytes are written, so the
// check before the rename never reads the file again.
class OtaDigest {
public:
    OtaDigest();
    ~OtaDigest();
    OtaDigest(const OtaDigest&) = delete;
    OtaDigest& operator=(const OtaDigest&) = delete;

    void add(const char* data, qsizetype size);
    void add(const QByteArray& chunk) { add(chunk.constData(), chunk.size()); }
    qint64 length() const { return _length; }
    // Lower-case hex; ends the digest (further bytes are not taken).
    QString finishHex();

private:
    struct Context;
    std::unique_ptr<Context> _ctx;
    qint64 _length = 0;
    QString _hex;
};
