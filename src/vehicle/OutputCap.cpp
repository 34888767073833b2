/*
 * Fills the room left under the cap, then counts the overflow: with limit 10 and 8 kept, a 5-byte
 * piece adds 2 and drops 3.
 */
#include "vehicle/OutputCap.h"

#include <algorithm>

OutputCap::OutputCap(qsizetype bytes) : _limit(std::max<qsizetype>(bytes, 0)) {}

bool OutputCap::admit(QByteArray& into, const QByteArray& piece) {
    const qsizetype room = _limit - _kept;
    if (piece.size() <= room) {
        into.append(piece);
        _kept += piece.size();
        return false;
    }
    const bool first = !hit();
    into.append(piece.left(room));
    _kept = _limit;
    _dropped += piece.size() - room;
    return first;
}
