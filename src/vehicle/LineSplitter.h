#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Cuts decoded text into lines at "\n", "\r\n" or "\r", across chunk borders:
// a "\r" at the end of one chunk and a "\n" at the start of the next end one line.
class LineSplitter {
public:
    QStringList feed(const QString& text);
    // The unterminated rest at the end of the stream, if any.
    std::optional<QString> finish();

private:
    QString _pending;
    bool _afterCr = false;
};
