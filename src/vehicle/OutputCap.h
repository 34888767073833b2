#pragma once

#include <QByteArray>
#include <QtGlobal>

// How much of a child's output is kept: bytes up to the cap, the rest dropped
// and counted, so a child that never stops writing cannot fill the memory.
// One cap may serve several streams that go into one buffer.
class OutputCap {
public:
    // 16 MiB: far beyond anything adb answers the tool.
    static constexpr qsizetype defaultBytes = 16 << 20;

    explicit OutputCap(qsizetype bytes = defaultBytes);
    // Appends what of piece still fits to into; true when this piece is the
    // first to go beyond the cap (the caller says so in the log, once).
    bool admit(QByteArray& into, const QByteArray& piece);
    bool hit() const { return _dropped > 0; }
    qint64 dropped() const { return _dropped; }
    qsizetype kept() const { return _kept; }
    qsizetype limit() const { return _limit; }

private:
    qsizetype _limit;
    qsizetype _kept = 0;
    qint64 _dropped = 0;
};
