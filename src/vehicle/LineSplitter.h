#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Cuts decoded text into lines at "\n", "\r\n" or "\r", across chunk borders:
// a "\r" at the end of one chunk and a "\n" at the start of the next end one line.
// A line is kept to its first maxLine characters, so a stream without line
// ends cannot fill the memory: the rest of it, up to its end, is dropped, and
// the line counts as cut.
class LineSplitter {
public:
    // 1 MiB of characters: far beyond any line a vehicle's shell prints.
    static constexpr qsizetype defaultMaxLine = 1 << 20;

    explicit LineSplitter(qsizetype maxLine = defaultMaxLine);
    QStringList feed(const QString& text);
    // The unterminated rest at the end of the stream, if any.
    std::optional<QString> finish();
    // Lines handed out so far that were longer than maxLine.
    qsizetype cutLines() const { return _cutLines; }
    qsizetype maxLine() const { return _maxLine; }

private:
    QString takePending();

    qsizetype _maxLine;
    QString _pending;
    bool _afterCr = false;
    bool _pendingCut = false;
    qsizetype _cutLines = 0;
};
