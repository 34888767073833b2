#pragma once

#include <QByteArray>

// The dealer-service frame: a 4-byte little-endian payload length n, then n
// bytes of UTF-8 JSON. Receivers accept 1 <= n <= 1048576.
namespace dealerframe {
constexpr quint32 kMaxPayload = 1048576;
QByteArray encode(const QByteArray& payload);
} // namespace dealerframe

// Cuts frames from the bytes of one socket, in one growing buffer.
class DealerFrameBuffer {
public:
    enum class Status { Frame, NeedMore, BadLength };

    void append(const QByteArray& bytes);
    // Frame: payload holds the next payload. BadLength: length holds the bad
    // header value and the buffer is of no further use. NeedMore: wait.
    Status next(QByteArray& payload, quint32& length);
    void clear();
    qsizetype buffered() const { return _data.size() - _offset; }

private:
    QByteArray _data;
    qsizetype _offset = 0;
};
