#include "vehicle/ProcessRunner.h"

#include "core/LimitTimer.h"
#include "core/SimpleLogger.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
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
        process->waitForFinished(2000);
    }
    process->disconnect();
    process->deleteLater();
}

namespace process {

namespace {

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
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QCoro::Task<ProcessPtr> start(QString program, QStringList arguments) {
    const QString resolved = resolveProgram(program);
    if (resolved.isEmpty()) throw ProcessError(notRunnable(program));
    ProcessPtr child(new QProcess());
    children().insert(child.get());
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(resolved, arguments, QIODevice::ReadWrite);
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
    QObject::connect(child, &QProcess::finished, &timer, &LimitTimer::expireSoon);
    timer.start(limit);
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
    co_await waitForExit(child, 3s);
}

namespace {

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
    QObject::connect(child, &QProcess::readyReadStandardOutput, child, [child, output] { readOut(child, *output); });
    QObject::connect(child, &QProcess::readyReadStandardError, child, [child, output] { readErr(child, *output); });
    drainOutput(child, *output);
    return output;
}

void drainOutput(QProcess* child, CollectedOutput& output) {
    readOut(child, output);
    readErr(child, output);
}

QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds limit,
                               std::optional<QByteArray> stdinData, qsizetype capBytes) {
    ProcessPtr child = co_await start(program, arguments);
    const std::shared_ptr<CollectedOutput> output = collectOutput(child.get(), capBytes);
    if (stdinData) child->write(*stdinData);
    child->closeWriteChannel();
    ProcessResult result;
    if (!co_await waitForExit(child.get(), limit)) {
        result.timedOut = true;
        co_await killAndReap(child.get());
    } else {
        result.exitCode = child->exitCode();
        result.exitStatus = child->exitStatus();
    }
    drainOutput(child.get(), *output);
    result.standardOutput = std::move(output->standardOutput);
    result.standardError = std::move(output->standardError);
    result.outputCut = output->cut();
    co_return result;
}

void killAllAndDrain(std::chrono::milliseconds limit) {
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        bool running = false;
        for (QProcess* child : QSet<QProcess*>(children())) {
            if (child->state() == QProcess::NotRunning) continue;
            running = true;
            child->kill();
        }
        if (!running || spent.elapsed() >= limit.count()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The steps that awaited the children end here.
    QCoreApplication::processEvents();
}

} // namespace process

#include "ProcessRunner.moc"
