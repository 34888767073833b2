#pragma once

#include "vehicle/LineSplitter.h"
#include "vehicle/ProcessRunner.h"

#include <QObject>
#include <QStringDecoder>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

// A failure of the shell session; kind() names it in the log.
class ShellSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual QString kind() const { return QStringLiteral("ShellSessionError"); }
};
// No matching line within the wait.
class ShellTimeoutError : public ShellSessionError {
public:
    using ShellSessionError::ShellSessionError;
    QString kind() const override { return QStringLiteral("TimeoutException"); }
};

// The persistent `adb shell` of a connected vehicle. A command's output is
// told apart from the rest by a sentinel line the shell prints after it.
// Held through std::shared_ptr: the connection manager owns it, the device
// detail borrows it; either may close it.
class ShellSession : public QObject {
    Q_OBJECT
public:
    ~ShellSession() override;

    // Starts `adb [-s serial] shell` ("-s" unless the serial is empty or "?").
    // Throws ProcessError when the child cannot be started.
    static QCoro::Task<std::shared_ptr<ShellSession>> open(QString adbPath, QString serial);

    // The command's output as one trimmed text. Throws ShellSessionError when
    // closed, ShellTimeoutError when the sentinel does not come in time or the
    // output ends first.
    QCoro::Task<QString> exec(QString command);
    // Writes text and a line end; throws ShellSessionError when closed or when the write fails.
    void writeLine(const QString& text);
    // The lines from now until and including the first that passes test.
    QCoro::Task<QStringList> waitForLine(std::function<bool(const QString&)> test, QString failureMessage);
    void close();
    bool isClosed() const { return _closed; }

    // The wait of waitForLine (5 s); tests shorten it.
    void setLineTimeout(std::chrono::milliseconds timeout) { _lineTimeout = timeout; }

signals:
    // One event per line of standard output; only lines after connecting are seen.
    void lineStream(const QString& line);
    // The line stream ended (output closed, child gone or session closed).
    void lineStreamClosed();

private:
    explicit ShellSession(ProcessPtr child);
    void onStdout();
    void onStderr();
    void onStdoutDone();
    void closeLineStream();

    ProcessPtr _child;
    QStringDecoder _outDecoder{QStringConverter::System};
    QStringDecoder _errDecoder{QStringConverter::System};
    LineSplitter _outLines;
    LineSplitter _errLines;
    bool _closed = false;
    bool _streamClosed = false;
    std::chrono::milliseconds _lineTimeout{5000};
};
