#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Looks for fixed texts in a child's output as it arrives, across the pieces
// it comes in, so a verdict printed after the kept part of a long output is
// still seen. Works on the UTF-8 bytes: a marker's bytes can only match at a
// character boundary of valid UTF-8. One instance per stream.
class StreamMarkers {
public:
    explicit StreamMarkers(const QStringList& markers = {});
    void feed(const QByteArray& piece);
    // The markers seen so far, in the order they were given.
    QStringList seen() const;
    bool any() const;

private:
    QList<QByteArray> _markers;
    QList<bool> _seen;
    QByteArray _carry; // the end of the stream so far, shorter than the longest marker
    qsizetype _longest = 0;
};
