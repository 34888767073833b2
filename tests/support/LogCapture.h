#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Captures every application log line while it lives, then gives the console
// back to whichever sink was there before.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return *_lines; }
    // The shared list itself, for code that keeps it past a single call.
    const std::shared_ptr<QStringList>& shared() const { return _lines; }
    void clear() { _lines->clear(); }

    bool has(const QString& fragment) const { return indexOf(fragment) >= 0; }
    int indexOf(const QString& fragment, int from = 0) const;
    int count(const QString& fragment) const;

private:
    std::shared_ptr<QStringList> _lines = std::make_shared<QStringList>();
    std::function<void(const QString&)> _previous;
};
