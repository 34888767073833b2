#pragma once

#include "vehicle/OutputCap.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

class QObject;

// How the vehicle link starts its child processes (adb, mostly). A missing
// program fails at once (QCoro's own start would wait out its whole time
// limit), and a child is never left running behind its owner.

class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Kills a child that still runs, reaps it, and deletes the QProcess later
// (it may be inside one of its own signals).
struct ProcessDeleter {
    void operator()(QProcess* process) const;
};
using ProcessPtr = std::unique_ptr<QProcess, ProcessDeleter>;

// What one child run gave. At most one of timedOut and stopped is true;
// exitCode and exitStatus stay at their defaults when the runner killed the
// child itself (at its limit, on a check that said no, before its input).
struct ProcessResult {
    bool timedOut = false;
    // Killed before its end: a stop request, a "keep going?" check that said
    // no, or its owner went.
    bool stopped = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;
    // A stream went beyond its cap: what is kept is only its beginning.
    bool outputCut = false;

    // The exit code of a child that ended by itself, -1 for any other end.
    int endCode() const { return !timedOut && !stopped && exitStatus == QProcess::NormalExit ? exitCode : -1; }
};

// A child's two streams, read as they come (QProcess itself would buffer
// without end), each up to its cap.
struct CollectedOutput {
    explicit CollectedOutput(qsizetype capBytes) : outCap(capBytes), errCap(capBytes) {}
    QByteArray standardOutput;
    QByteArray standardError;
    OutputCap outCap;
    OutputCap errCap;
    bool cut() const { return outCap.hit() || errCap.hit(); }
};

namespace process {

// The limit of a child that may take as long as it takes (a copy over a slow
// cable): it ends by itself, at a stop, or with its owner.
inline constexpr std::chrono::milliseconds noLimit = std::chrono::milliseconds::max();

enum class Stream { out, err };

// How run() treats one child beyond its program and arguments.
struct RunOptions {
    // Counted from the close of standard input; at the limit the child is killed (timedOut).
    std::chrono::milliseconds limit = noLimit;
    // Written to standard input after stdinDelay; standard input is closed then, with or without it.
    std::optional<QByteArray> stdinData = std::nullopt;
    std::chrono::milliseconds stdinDelay{0};
    // Each stream is kept up to capBytes (outputCut tells).
    qsizetype capBytes = OutputCap::defaultBytes;
    // The child is killed when owner goes, and the hooks are not called after it.
    QObject* owner = nullptr;
    // A stop request kills the child (stopped).
    std::stop_token stop = {};
    // Each piece of either stream as it comes, up to the end. With it the
    // result keeps no output: the caller keeps what it needs.
    std::function<void(Stream, const QByteArray&)> onOutput = {};
    // Asked before each wait of at most checkEvery; false: the child is killed (stopped).
    std::function<QCoro::Task<bool>()> keepGoing = {};
    std::chrono::milliseconds checkEvery{500};
};

// Full path of program (searched on PATH unless it names a path), or empty.
QString resolveProgram(const QString& program);

// Starts the child with piped standard streams and every argument as its own
// process argument (never through a shell). Throws ProcessError at once when
// the program is missing or cannot be executed.
QCoro::Task<ProcessPtr> start(QString program, QStringList arguments);

// Waits for the child to end, giving up no sooner than limit (never, for
// noLimit); true when it has ended (also when it had ended before the call).
QCoro::Task<bool> waitForExit(QProcess* child, std::chrono::milliseconds limit);

// Kills a running child and waits (bounded) until it is reaped.
QCoro::Task<void> killAndReap(QProcess* child);

// Reads the child's output from now on into the record, each stream up to
// capBytes; the first byte beyond a cap is logged (WARN, once per stream).
// drainOutput takes what is still buffered, at the end.
std::shared_ptr<CollectedOutput> collectOutput(QProcess* child, qsizetype capBytes = OutputCap::defaultBytes);
void drainOutput(QProcess* child, CollectedOutput& output);

// Runs a child to its end as options say; whatever ends it, it is reaped and
// what it wrote before is read. Throws ProcessError when the child cannot be
// started. Name the options before the co_await (see the coroutine rules).
QCoro::Task<ProcessResult> run(QString program, QStringList arguments, RunOptions options);
// The same within limit, writing stdinData (if any) at once.
QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds limit,
                               std::optional<QByteArray> stdinData = std::nullopt,
                               qsizetype capBytes = OutputCap::defaultBytes);

// At the end of the program (or of a test): kills every child still running
// and lets the event loop run, at most limit, until each has been reaped, so
// that no child is left behind and no step stays suspended on one. The
// QProcess objects go to deleteLater as usual.
void killAllAndDrain(std::chrono::milliseconds limit);

} // namespace process
