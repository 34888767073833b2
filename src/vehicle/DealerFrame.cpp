/*
 * Builds and cuts length-prefixed frames. append() collects socket bytes, and next() is called
 * until it stops returning Frame, moving _offset past each frame.
 */
#include "vehicle/DealerFrame.h"

#include <QtEndian>

QByteArray dealerframe::encode(const QByteArray& payload) {
    QByteArray frame(4 + payload.size(), Qt::Uninitialized);
    // A 5-byte payload gives 9 bytes that begin 05 00 00 00.
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    std::copy(payload.cbegin(), payload.cend(), frame.begin() + 4);
    return frame;
}

void DealerFrameBuffer::append(const QByteArray& bytes) {
    // Drop what was consumed before growing, so the buffer stays bounded by one
    // frame plus what arrived behind it.
    if (_offset > 0 && (_offset == _data.size() || _offset >= 65536)) {
        _data.remove(0, _offset);
        _offset = 0;
    }
    _data.append(bytes);
}

DealerFrameBuffer::Status DealerFrameBuffer::next(QByteArray& payload, quint32& length) {
    if (buffered() < 4) return Status::NeedMore;
    length = qFromLittleEndian<quint32>(_data.constData() + _offset);
    // Tested before the size, so a bad header is reported with only its 4 bytes present and
    // _offset unmoved.
    if (length == 0 || length > dealerframe::kMaxPayload) return Status::BadLength;
    if (buffered() < 4 + qsizetype(length)) return Status::NeedMore;
    payload = _data.mid(_offset + 4, length);
    _offset += 4 + qsizetype(length);
    return Status::Frame;
}

void DealerFrameBuffer::clear() {
    _data.clear();
    _offset = 0;
}
