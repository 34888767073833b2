#pragma once

#include "vehicle/LineSplitter.h"
#include "vehicle/ProcessRunner.h"
#include "vehicle/VehicleTarget.h"

#include <QObject>
#include <QStringDecoder>
#include <QCoro/QCoroTask>
#include <chrono>
#include <deque>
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

class ShellLineWaiter;
class ShellTurn;

// The persistent `adb shell` of a connected vehicle. A command's output is
// told apart from the rest by a sentinel line the shell prints after it.
// Commands run one at a time, in the order they were asked for: the shell
// runs them one after another anyway, and a command written while another is
// still answering would be read as part of that one's output.
// Held through std::shared_ptr: the connection manager owns it, the device
// detail borrows it; either may close it.
class ShellSession : public QObject {
    Q_OBJECT
public:
    ~ShellSession() override;

    // Starts `adb [-s serial] shell` ("-s" unless the serial is empty or "?").
    // Throws ProcessError when the child cannot be started.
    static QCoro::Task<std::shared_ptr<ShellSession>> open(QString adbPath, QString serial);
    // `adb -t <id> shell` for one connection (DeviceInstance::adbOption); an
    // instance that names nothing throws ProcessError, nothing is started.
    static QCoro::Task<std::shared_ptr<ShellSession>> open(QString adbPath, DeviceInstance vehicle);

    // The command's output as one trimmed text. A call that comes while
    // another runs waits its turn; its time limit counts from its own write.
    // Throws ShellSessionError when closed (also while waiting its turn) or
    // when the write fails, ShellTimeoutError when the sentinel does not come
    // in time, and ShellSessionError when the output ends first.
    QCoro::Task<QString> exec(QString command);
    // Writes text and a line end; throws ShellSessionError when closed or when
    // the write fails at once. A pipe that breaks later is noticed when Qt
    // flushes it: the session closes and the running command fails.
    void writeLine(const QString& text);
    // The lines from now until and including the first that passes test.
    QCoro::Task<QStringList> waitForLine(std::function<bool(const QString&)> test, QString failureMessage);
    void close();
    bool isClosed() const { return _closed; }

    // The reading of a command's lines, apart from the session so that it builds on its own:
    // whether a line is the command's sentinel line,
    static bool isSentinelLine(const QString& line, const QString& sentinel);
    // and the command's output among the lines read up to it: without the
    // sentinel and the shell's echo of the command, as one trimmed text.
    static QString commandOutput(const QStringList& lines, const QString& command, const QString& sentinel);

    // The wait of waitForLine (5 s); tests shorten it.
    void setLineTimeout(std::chrono::milliseconds timeout) { _lineTimeout = timeout; }
    // At most this many characters of lines per command or wait (16 Mi); a
    // wait that gets more fails. Tests lower it.
    static constexpr qsizetype defaultOutputLimit = 16 << 20;
    void setOutputLimit(qsizetype characters) { _outputLimit = characters; }

signals:
    // One event per line of standard output; only lines after connecting are seen.
    void lineStream(const QString& line);
    // The line stream ended (output closed, child gone or session closed).
    void lineStreamClosed();

private:
    static QCoro::Task<std::shared_ptr<ShellSession>> openWith(QString adbPath, QStringList arguments);
    explicit ShellSession(ProcessPtr child);
    void onStdout();
    void onStderr();
    void onStdoutDone();
    void onWriteFailed();
    void closeLineStream();
    // One WARN for each feed that cut a line.
    static void warnIfCut(const LineSplitter& splitter, qsizetype& seen, const QString& stream);
    // A wait that listens from now on; awaited with finishWait.
    std::shared_ptr<ShellLineWaiter> startWait(std::function<bool(const QString&)> test, QString failureMessage);
    static QCoro::Task<QStringList> finishWait(std::shared_ptr<ShellLineWaiter> waiter);
    // Hands the shell to the next waiting command, if any.
    void passTurn();
    QString nextSentinel();

    ProcessPtr _child;
    QStringDecoder _outDecoder{QStringConverter::System};
    QStringDecoder _errDecoder{QStringConverter::System};
    LineSplitter _outLines;
    LineSplitter _errLines;
    qsizetype _outCutSeen = 0;
    qsizetype _errCutSeen = 0;
    qsizetype _outputLimit = defaultOutputLimit;
    bool _closed = false;
    bool _streamClosed = false;
    std::chrono::milliseconds _lineTimeout{5000};
    bool _commandRunning = false;
    std::deque<std::shared_ptr<ShellTurn>> _waitingTurns;
    std::weak_ptr<ShellLineWaiter> _commandWait; // of the running command
    quint64 _commandCount = 0;                    // keeps sentinels apart within one millisecond
};
