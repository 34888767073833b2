#include "LogCapture.h"

#include "core/SimpleLogger.h"

LogCapture::LogCapture() : _previous(SimpleLogger::consoleSink()) {
    // The logger calls its sink under its own lock, one line at a time.
    SimpleLogger::setConsoleSink([lines = _lines](const QString& line) { lines->append(line); });
}

LogCapture::~LogCapture() { SimpleLogger::setConsoleSink(std::move(_previous)); }

int LogCapture::indexOf(const QString& fragment, int from) const {
    for (int i = from; i < _lines->size(); ++i)
        if (_lines->at(i).contains(fragment)) return i;
    return -1;
}

int LogCapture::count(const QString& fragment) const {
    int n = 0;
    for (const QString& l : *_lines) n += l.contains(fragment) ? 1 : 0;
    return n;
}
