// Feeds arbitrary bytes, in arbitrary pieces, through the dealer frame cutter
// and routes every cut payload the way the client does: classify, then read a
// reply or a status push, and mask it for the log. Nothing may crash, hang or
// grow the buffer beyond one frame plus what arrived behind it, and no header
// that declares a length beyond the limit may leave it waiting for more (the
// inputs are far shorter than the limit, so the buffer alone cannot show that).
#include "vehicle/DealerFrame.h"
#include "vehicle/DealerMessage.h"

#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size, the rest is the byte stream.
    const size_t piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    DealerFrameBuffer buffer;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(piece)) {
        buffer.append(stream.mid(at, qsizetype(piece)));
        const qsizetype fed = qMin(stream.size(), at + qsizetype(piece));
        QByteArray payload;
        quint32 length = 0;
        for (;;) {
            const auto status = buffer.next(payload, length);
            if (status == DealerFrameBuffer::Status::NeedMore) {
                // What is buffered is the stream's tail: its first four bytes are the header.
                if (buffer.buffered() >= 4) {
                    const quint32 declared = qFromLittleEndian<quint32>(stream.constData() + (fed - buffer.buffered()));
                    if (declared == 0 || declared > dealerframe::kMaxPayload) std::abort();
                }
                break;
            }
            if (status == DealerFrameBuffer::Status::BadLength) {
                if (length != 0 && length <= dealerframe::kMaxPayload) std::abort();
                return 0; // the client disconnects here
            }
            if (payload.isEmpty() || payload.size() != qsizetype(length)) std::abort();
            try {
                const DealerMessage m = dealermessage::classify(payload);
                if (!m.object.is_object()) std::abort();
                if (m.kind == DealerMessage::Kind::Reply) {
                    if (!m.seq || *m.seq <= 0) std::abort();
                    const DealerResponse r = DealerResponse::fromJson(m.object);
                    (void)r.toString();
                } else if (m.kind == DealerMessage::Kind::Status) {
                    const auto it = m.object.find("data");
                    const VehicleStatus s = VehicleStatus::fromJson(it == m.object.end() ? Json::object() : *it);
                    (void)s.hasValidTcpVersion();
                }
                const QString masked = dealermessage::maskedText(m.object);
                if (masked.contains(QLatin1String("\"password\":\"")) &&
                    !masked.contains(QLatin1String("\"password\":\"******\"")))
                    std::abort();
            } catch (const DealerParseError&) {
                // An unreadable frame is dropped; the loop goes on.
            }
        }
        if (buffer.buffered() > qsizetype(dealerframe::kMaxPayload) + 4 + qsizetype(piece)) std::abort();
    }
    return 0;
}
