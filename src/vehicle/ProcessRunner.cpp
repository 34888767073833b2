/*
 * Runs child processes as coroutines on the Qt event loop, from program lookup to the last byte of
 * output. run() builds on the smaller steps: start() resolves and launches, collectOutput() or the
 * caller's hook reads while the child works, waitForExit() watches the limit, and killAndReap()
 * ends what did not end by itself before the final drain. A child made by start() is entered in a
 * shared set and leaves it in ProcessDeleter, which lets killAllAndDrain() reach children whose
 * coroutines are still suspended.
 */
#include "vehicle/ProcessRunner.h"

#include "core/LimitTimer.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"

#include <QCoreApplication>
#include <algorithm>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QFileInfo>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace {

// QProcess's own state signals are private signals, which QCoro cannot await
// cleanly; this relays the end of the start-up phase as a plain signal.
class StartWatch : public QObject {
    Q_OBJECT
public:
    // Covers both ways out of Starting: Running on success, NotRunning on failure.
    explicit StartWatch(QProcess* child) {
        connect(child, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
            if (state != QProcess::Starting) emit settled();
        });
    }
signals:
    void settled();
};

// Every child start() made that has not been released yet.
QSet<QProcess*>& children() {
    static QSet<QProcess*> live;
    return live;
}

} // namespace

void ProcessDeleter::operator()(QProcess* process) const {
    if (!process) return;
    children().remove(process);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Blocks this thread, for two seconds at most; finished may be emitted from inside the
        // wait, while the connections still stand.
        process->waitForFinished(2000);
    }
    // Nothing outside hears from the object while it waits for its deferred delete.
    process->disconnect();
    process->deleteLater();
}

namespace process {

namespace {

// A backslash counts on every platform, so such a name is not searched on PATH.
bool namesPath(const QString& program) {
    return program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'));
}

// Why program cannot be run; only called once the lookup failed.
std::string notRunnable(const QString& program) {
    if (!namesPath(program)) return ("program not found on the search path: " + program).toStdString();
    const QFileInfo info(program);
    if (!info.exists()) return ("program not found: " + program).toStdString();
    return ("program not executable: " + program).toStdString();
}

} // namespace

QString resolveProgram(const QString& program) {
    if (program.isEmpty()) return {};
    if (namesPath(program)) {
        const QFileInfo info(program);
        // A directory can be marked executable too, hence the isFile test.
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QCoro::Task<ProcessPtr> start(QString program, QStringList arguments) {
    const QString resolved = resolveProgram(program);
    if (resolved.isEmpty()) throw ProcessError(notRunnable(program));
    ProcessPtr child(new QProcess());
    // From here on every exit, a throw included, runs ProcessDeleter, which takes the entry out
    // again.
    children().insert(child.get());
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(resolved, arguments, QIODevice::ReadWrite);
    // The state may have left Starting before start() returns, and a signal already sent cannot be
    // awaited.
    if (child->state() == QProcess::Starting) {
        StartWatch watch(child.get());
        co_await qCoro(&watch, &StartWatch::settled);
    }
    if (child->state() != QProcess::Running) {
        throw ProcessError(("cannot start " + program + ": " + child->errorString()).toStdString());
    }
    co_return child;
}

QCoro::Task<bool> waitForExit(QProcess* child, std::chrono::milliseconds limit) {
    if (child->state() == QProcess::NotRunning) co_return true;
    // QCoro's own signal limit runs on a coarse timer, which may end the wait early.
    LimitTimer timer;
    // The child's end is routed into the timer, so the single await below serves both the exit and
    // the limit.
    QObject::connect(child, &QProcess::finished, &timer, &LimitTimer::expireSoon);
    if (limit != noLimit) timer.start(limit);
    co_await qCoro(&timer, &LimitTimer::expired);
    // A child that ended while the event loop was held elsewhere has its end
    // still queued behind the limit: one look without waiting takes it, so
    // that an answer given in time is never taken for a time-out.
    if (child->state() != QProcess::NotRunning) child->waitForFinished(0);
    co_return child->state() == QProcess::NotRunning;
}

QCoro::Task<void> killAndReap(QProcess* child) {
    if (child->state() == QProcess::NotRunning) co_return;
    child->kill();
    // The answer is not looked at: after three seconds the caller goes on even if the child has
    // not been reaped.
    co_await waitForExit(child, 3s);
}

namespace {

// Pieces keep being read after the cap is full, so QProcess's buffer is emptied and just the
// surplus is lost.
void take(QProcess* child, OutputCap& cap, QByteArray& into, const QByteArray& piece, const char* stream) {
    if (!cap.admit(into, piece)) return;
    SimpleLogger::warn(QStringLiteral("[Process] ") + QFileInfo(child->program()).fileName() + QLatin1Char(' ') +
                       QLatin1String(stream) + QStringLiteral(" 超过 ") + QString::number(cap.limit()) +
                       QStringLiteral(" 字节，超出部分已丢弃"));
}

void readOut(QProcess* child, CollectedOutput& o) {
    take(child, o.outCap, o.standardOutput, child->readAllStandardOutput(), "stdout");
}
void readErr(QProcess* child, CollectedOutput& o) {
    take(child, o.errCap, o.standardError, child->readAllStandardError(), "stderr");
}

} // namespace

std::shared_ptr<CollectedOutput> collectOutput(QProcess* child, qsizetype capBytes) {
    auto output = std::make_shared<CollectedOutput>(capBytes);
    // The lambdas share ownership of the record, so it lives as long as the connections even if
    // the caller lets go of it.
    QObject::connect(child, &QProcess::readyReadStandardOutput, child, [child, output] { readOut(child, *output); });
    QObject::connect(child, &QProcess::readyReadStandardError, child, [child, output] { readErr(child, *output); });
    // Output that came before the connections were made has already sent its signal, so it is
    // taken now.
    drainOutput(child, *output);
    return output;
}

void drainOutput(QProcess* child, CollectedOutput& output) {
    readOut(child, output);
    readErr(child, output);
}

QCoro::Task<ProcessResult> run(QString program, QStringList arguments, RunOptions options) {
    // Taken before the first wait: an owner that goes during the start is seen.
    const QPointer<QObject> owner(options.owner);
    // Tells "no owner was given" from "the owner is gone", which a null QPointer alone cannot.
    const bool owned = options.owner != nullptr;
    const auto ownerHere = [&owner, owned] { return !owned || owner; };

    ProcessPtr child = co_await start(program, arguments);
    QProcess* raw = child.get();
    ProcessResult result;
    // An owner that went during the start gets no connection; the check before the input is
    // written catches it.
    if (owned && owner) QObject::connect(owner, &QObject::destroyed, raw, [raw] { raw->kill(); });

    std::shared_ptr<CollectedOutput> collected;
    if (options.onOutput) {
        // Bound to the owner, so that no piece reaches an owner that went.
        QObject* context = owned && owner ? owner.data() : raw;
        const auto hook = options.onOutput;
        QObject::connect(raw, &QProcess::readyReadStandardOutput, context,
                         [raw, hook] { hook(Stream::out, raw->readAllStandardOutput()); });
        QObject::connect(raw, &QProcess::readyReadStandardError, context,
                         [raw, hook] { hook(Stream::err, raw->readAllStandardError()); });
    } else {
        collected = collectOutput(raw, options.capBytes);
    }
    const auto drain = [&] {
        if (collected) {
            drainOutput(raw, *collected);
        } else if (ownerHere()) {
            // The hook may get an empty piece here, since both streams are read without asking
            // whether anything is left.
            options.onOutput(Stream::out, raw->readAllStandardOutput());
            options.onOutput(Stream::err, raw->readAllStandardError());
        }
    };

    bool ended = false;
    if (options.stdinDelay > std::chrono::milliseconds(0))
        co_await sleepUnlessStopped(options.stdinDelay, options.stop);
    if (options.stop.stop_requested() || !ownerHere()) {
        result.stopped = true;
    } else {
        if (options.stdinData) raw->write(*options.stdinData);
        // QProcess closes the channel only after the buffered data has gone out, so closing right
        // after the write loses no input.
        raw->closeWriteChannel();
        // Lives for this block only. If the stop was requested just before, the constructor runs
        // the kill at once.
        std::stop_callback onStop(options.stop, [raw] {
            if (raw->state() != QProcess::NotRunning) raw->kill();
        });
        if (!options.keepGoing) {
            ended = co_await waitForExit(raw, options.limit);
        } else {
            QElapsedTimer clock;
            clock.start();
            // With a limit of 1200 ms and checks every 500 ms the waits are about 500, 500 and 200
            // ms, and the loop ends once more than 1200 ms have gone by.
            while (std::chrono::milliseconds(clock.elapsed()) <= options.limit) {
                if (!ownerHere() || !co_await options.keepGoing()) {
                    result.stopped = true;
                    break;
                }
                // Measured again after the check, whose own time counts against the limit; a check
                // that used it all leaves a wait of zero.
                const auto remaining = options.limit - std::chrono::milliseconds(clock.elapsed());
                if (co_await waitForExit(raw,
                                         std::clamp(remaining, std::chrono::milliseconds(0), options.checkEvery))) {
                    ended = true;
                    break;
                }
            }
        }
        // A stop or a lost owner kills the child, so the wait may report an ordinary end. This
        // marks it as stopped, and endCode() then gives -1.
        if (options.stop.stop_requested() || !ownerHere()) result.stopped = true;
    }
    if (ended) {
        result.exitCode = raw->exitCode();
        result.exitStatus = raw->exitStatus();
    } else {
        // Reaped first: whatever the child wrote before its end is then read.
        co_await killAndReap(raw);
        // Neither ended nor stopped leaves the limit as the reason, which keeps the two flags from
        // both being true.
        result.timedOut = !result.stopped;
    }
    drain();
    if (collected) {
        result.standardOutput = std::move(collected->standardOutput);
        result.standardError = std::move(collected->standardError);
        result.outputCut = collected->cut();
    }
    co_return result;
}

QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds limit,
                               std::optional<QByteArray> stdinData, qsizetype capBytes) {
    RunOptions options;
    options.limit = limit;
    options.stdinData = std::move(stdinData);
    options.capBytes = capBytes;
    co_return co_await run(std::move(program), std::move(arguments), std::move(options));
}

void killAllAndDrain(std::chrono::milliseconds limit) {
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        bool running = false;
        // Walks a copy, so a child released during the pass cannot upset the iteration. Each round
        // looks at the set afresh and so also finds children started by coroutines that the event
        // loop woke.
        for (QProcess* child : QSet<QProcess*>(children())) {
            if (child->state() == QProcess::NotRunning) continue;
            running = true;
            child->kill();
        }
        // Tested after the kills, so even a limit of zero kills each running child once.
        if (!running || spent.elapsed() >= limit.count()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The steps that awaited the children end here.
    QCoreApplication::processEvents();
}

} // namespace process

#include "ProcessRunner.moc"
