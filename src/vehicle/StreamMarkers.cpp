/*
 * Searches each fed piece, plus a short joint with the bytes kept from earlier ones, and records a
 * hit for good, so pieces must be fed in stream order.
 */
#include "vehicle/StreamMarkers.h"

#include <QByteArrayView>
#include <algorithm>

StreamMarkers::StreamMarkers(const QStringList& markers) {
    for (const QString& m : markers) {
        // An empty text would be found in the first piece fed.
        if (m.isEmpty()) continue;
        _markers.append(m.toUtf8());
        _longest = std::max(_longest, _markers.last().size());
    }
    _seen.fill(false, _markers.size());
}

void StreamMarkers::feed(const QByteArray& piece) {
    if (_markers.isEmpty() || piece.isEmpty()) return;
    // Only the carry and the start of the piece can hold a marker split
    // between two pieces; the rest is searched in place.
    const QByteArray joint = _carry + piece.left(_longest - 1);
    for (qsizetype i = 0; i < _markers.size(); ++i) {
        if (_seen[i]) continue;
        _seen[i] = joint.contains(_markers[i]) || QByteArrayView(piece).contains(QByteArrayView(_markers[i]));
    }
    // With a longest marker of 7 bytes, 6 are kept: a 2-byte piece then leaves the last 4 old
    // bytes plus its own 2, so a marker spread over many tiny pieces is still found.
    const qsizetype keep = _longest - 1;
    if (piece.size() >= keep) _carry = piece.right(keep);
    else _carry = (_carry + piece).right(keep);
}

QStringList StreamMarkers::seen() const {
    QStringList out;
    // A marker given twice is listed twice.
    for (qsizetype i = 0; i < _markers.size(); ++i)
        if (_seen[i]) out.append(QString::fromUtf8(_markers[i]));
    return out;
}

bool StreamMarkers::any() const { return std::find(_seen.begin(), _seen.end(), true) != _seen.end(); }
