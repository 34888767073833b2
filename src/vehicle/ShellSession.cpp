/*
 * Keeps one adb shell process open and runs commands through it one after another. exec() waits
 * for its turn, starts a ShellLineWaiter, writes the command followed by a printf of a unique
 * sentinel, and takes the lines up to that sentinel as the output. Stdout is split into lines that
 * pass through takeLine(), which drops what given-up commands left behind and sends the rest to
 * the waiter by the lineStream signal. _closed bars new commands and writes, while _streamClosed
 * marks the end of the lines; a failed write sets the first without the second.
 */
#include "vehicle/ShellSession.h"

#include "core/ErrorText.h"
#include "core/Clock.h"
#include "core/LimitTimer.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QStringEncoder>

namespace {
const char* const kClosedForExec = "Shell session 已关闭，无法执行命令";
// Loose lines logged one by one per command (or between two commands).
constexpr int kLooseLinesLogged = 20;
} // namespace

// Collects the lines of one wait until a line passes the test, the stream
// ends, the time runs out or the wait is failed from outside. Connected
// directly, so no line is missed between awaits.
class ShellLineWaiter : public QObject {
    Q_OBJECT
public:
    // Waiting is the one state that may change: the first other outcome to arrive is final, and
    // later ones are ignored.
    enum class Outcome { Waiting, Matched, TimedOut, Ended, Failed };

    ShellLineWaiter(std::function<bool(const QString&)> lineTest, QString failure, qsizetype maxCharacters)
        : test(std::move(lineTest)), failureMessage(std::move(failure)), outputLimit(maxCharacters) {
        // Sets up the reaction only; startWait starts the clock.
        connect(&limit, &LimitTimer::expired, this, [this] { settle(Outcome::TimedOut); });
    }

    void take(const QString& line) {
        if (outcome != Outcome::Waiting) return;
        // A shell that never stops talking must not fill the memory before
        // the wait runs out. The line that ends the wait ends it, whatever its
        // length: a wait given up on its own sentinel would wait for it again.
        const bool last = test(line);
        // Counts characters without line ends. With a limit of 10, lines of 6 and 5 make 11, and
        // the second fails the wait unless it passes the test.
        collected += line.size();
        if (collected > outputLimit && !last) {
            fail(QStringLiteral("命令输出超过 %1 字符，已放弃").arg(outputLimit));
            return;
        }
        lines.append(line);
        if (last) {
            sentinelSeen = true;
            settle(Outcome::Matched);
        }
    }
    void fail(QString why) {
        if (outcome != Outcome::Waiting) return;
        error = std::move(why);
        settle(Outcome::Failed);
    }
    void settle(Outcome o) {
        if (outcome != Outcome::Waiting) return;
        // Stored before done goes out, because receivers read the outcome inside the signal.
        outcome = o;
        limit.stop();
        emit done();
    }

    std::function<bool(const QString&)> test;
    QString failureMessage;
    qsizetype outputLimit;
    qsizetype collected = 0;
    QStringList lines;
    // Set when the awaited line came, even in a wait that then fails; exec gives a sentinel up
    // only while this is false.
    bool sentinelSeen = false;
    Outcome outcome = Outcome::Waiting;
    QString error;
    LimitTimer limit;

signals:
    void done();
};

// A command's place in the queue. Given (or cancelled) on a later turn of
// the event loop, so the command that passes it on finishes first.
class ShellTurn : public QObject {
    Q_OBJECT
public:
    void give(bool cancel) {
        cancelled = cancel;
        QMetaObject::invokeMethod(
            this,
            [this] {
                given = true;
                emit ready();
            },
            Qt::QueuedConnection);
    }
    // True from just before ready goes out; exec tests it so as not to await a signal that has
    // passed.
    bool given = false;
    bool cancelled = false;
signals:
    void ready();
};

ShellSession::ShellSession(ProcessPtr child) : _child(std::move(child)) {
    QProcess* p = _child.get();
    connect(p, &QProcess::readyReadStandardOutput, this, &ShellSession::onStdout);
    connect(p, &QProcess::readyReadStandardError, this, &ShellSession::onStderr);
    connect(p, &QProcess::readChannelFinished, this, &ShellSession::onStdoutDone);
    connect(p, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is reported by finished as well, so the write error is the one picked out here.
        if (error == QProcess::WriteError) onWriteFailed();
    });
    connect(p, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
        // What is still buffered has to be read before onStdoutDone closes the line stream, since
        // both readers return at once after that.
        onStdout();
        onStderr();
        SimpleLogger::warn(QStringLiteral("[ShellSession] 进程退出，退出码: ") + QString::number(exitCode));
        _closed = true;
        onStdoutDone();
    });
}

ShellSession::~ShellSession() = default;

QCoro::Task<std::shared_ptr<ShellSession>> ShellSession::open(QString adbPath, QString serial) {
    QStringList arguments;
    // When the test fails no -s is passed, and adb itself picks the device.
    if (VehicleTarget::namesVehicle(serial)) arguments << QStringLiteral("-s") << serial;
    co_return co_await openWith(std::move(adbPath), std::move(arguments));
}

QCoro::Task<std::shared_ptr<ShellSession>> ShellSession::open(QString adbPath, DeviceInstance vehicle) {
    const QStringList option = vehicle.adbOption();
    // Unlike the overload that takes a serial, this one refuses rather than let adb choose a
    // device.
    if (option.isEmpty()) throw ProcessError(("no device named: " + vehicle.toString()).toStdString());
    co_return co_await openWith(std::move(adbPath), option);
}

QCoro::Task<std::shared_ptr<ShellSession>> ShellSession::openWith(QString adbPath, QStringList arguments) {
    arguments << QStringLiteral("shell");
    SimpleLogger::info(QStringLiteral("[ShellSession] 打开持久 shell: adb ") + arguments.join(QLatin1Char(' ')));
    ProcessPtr child = co_await process::start(adbPath, arguments);
    // deleteLater: the session may be released inside one of its own signals.
    co_return std::shared_ptr<ShellSession>(new ShellSession(std::move(child)), [](ShellSession* s) {
        // Comes before disconnect(), because a running wait learns of the end through the
        // session's own lineStreamClosed signal.
        s->close();
        s->disconnect();
        s->deleteLater();
    });
}

void ShellSession::onStdout() {
    if (_streamClosed) return;
    const QByteArray bytes = _child->readAllStandardOutput();
    if (bytes.isEmpty()) return;
    const QStringList lines = _outLines.feed(_outDecoder.decode(bytes));
    warnIfCut(_outLines, _outCutSeen, QStringLiteral("stdout"));
    for (const QString& line : lines) {
        takeLine(line);
        // Handling a line may close the session; the remaining lines of this chunk are then
        // dropped.
        if (_streamClosed) return;
    }
}

void ShellSession::takeLine(const QString& line) {
    // Leftovers are taken out before the signal, so a waiter does not get the late output of an
    // earlier command as its own.
    if (dropLeftover(line)) return;
    // A command's lines reach the log as its count and excerpt, not one by one.
    const auto wait = _commandWait.lock();
    if (!wait || wait->outcome != ShellLineWaiter::Outcome::Waiting)
        logLoose(false, QStringLiteral("[ShellSession] stdout: "), line);
    emit lineStream(line);
}

bool ShellSession::dropLeftover(const QString& line) {
    if (_givenUp.empty()) return false;
    ++_droppedLines;
    // The shell runs its input in order: a later sentinel means the earlier
    // ones will never come.
    for (auto it = _givenUp.begin(); it != _givenUp.end(); ++it) {
        if (!isSentinelLine(line, *it)) continue;
        // With S1, S2 and S3 given up in that order, a line matching S2 erases S1 and S2; S3 still
        // holds the following lines back.
        _givenUp.erase(_givenUp.begin(), it + 1);
        if (_givenUp.empty()) {
            SimpleLogger::info(QStringLiteral("[ShellSession] 已丢弃已放弃命令的剩余输出: ") +
                               QString::number(std::exchange(_droppedLines, 0)) + QStringLiteral(" 行"));
        }
        return true;
    }
    // A given-up command read the line its sentinel was in: the running
    // command's lines cannot be told from its own, so none are kept.
    const auto wait = _commandWait.lock();
    if (wait && wait->outcome == ShellLineWaiter::Outcome::Waiting && isSentinelLine(line, _commandSentinel)) {
        SimpleLogger::warn(QStringLiteral("[ShellSession] 已放弃命令的哨兵未出现，已丢弃 ") +
                           QString::number(std::exchange(_droppedLines, 0)) + QStringLiteral(" 行输出"));
        _givenUp.clear();
        // Set before fail(), whose done signal would otherwise make exec put this sentinel into
        // the list just cleared, although it has already passed.
        wait->sentinelSeen = true;
        wait->fail(QStringLiteral("命令输出无法与此前放弃的命令区分"));
    }
    return true;
}

void ShellSession::giveUp(const QString& sentinel) {
    // After a close no further command is run, so there is no later output to tell apart.
    if (_closed) return;
    _givenUp.push_back(sentinel);
    SimpleLogger::info(QStringLiteral("[ShellSession] 已放弃命令，其后续输出将丢弃至哨兵: ") + sentinel);
}

void ShellSession::logLoose(bool warning, const QString& prefix, const QString& line) {
    if (_looseLogged >= kLooseLinesLogged) {
        // Stdout and stderr share the budget: the 21st line of a stretch and those after it just
        // raise the count that endLooseStretch reports.
        ++_looseUnlogged;
        return;
    }
    ++_looseLogged;
    const QString text = prefix + SimpleLogger::excerpt(line);
    if (warning) SimpleLogger::warn(text);
    else SimpleLogger::info(text);
}

// exec calls this on both sides of a command, which gives the command and the gap after it
// separate budgets.
void ShellSession::endLooseStretch() {
    if (_looseUnlogged > 0)
        SimpleLogger::warn(QStringLiteral("[ShellSession] 另有 ") + QString::number(_looseUnlogged) +
                           QStringLiteral(" 行 stdout/stderr 未逐行记录"));
    _looseLogged = 0;
    _looseUnlogged = 0;
}

// Stderr goes to the log alone: its lines are neither tested for a sentinel nor added to a
// command's output.
void ShellSession::onStderr() {
    if (_streamClosed) return;
    const QByteArray bytes = _child->readAllStandardError();
    if (bytes.isEmpty()) return;
    const QStringList lines = _errLines.feed(_errDecoder.decode(bytes));
    warnIfCut(_errLines, _errCutSeen, QStringLiteral("stderr"));
    for (const QString& line : lines) logLoose(true, QStringLiteral("[ShellSession] stderr: "), line);
}

void ShellSession::warnIfCut(const LineSplitter& splitter, qsizetype& seen, const QString& stream) {
    // seen holds the count at the last warning, so one read gives one warning however many lines
    // it cut.
    if (splitter.cutLines() == seen) return;
    seen = splitter.cutLines();
    SimpleLogger::warn(QStringLiteral("[ShellSession] ") + stream + QStringLiteral(" 行超过 ") +
                       QString::number(splitter.maxLine()) + QStringLiteral(" 字符，超出部分已丢弃"));
}

// Reached from both readChannelFinished and finished; the first to come does the work and the
// other returns at the guard.
void ShellSession::onStdoutDone() {
    if (_streamClosed) return;
    if (const auto rest = _outLines.finish()) {
        warnIfCut(_outLines, _outCutSeen, QStringLiteral("stdout"));
        // Goes out before the stream closes, so a wait can still match a last line that has no
        // line end.
        takeLine(*rest);
    }
    SimpleLogger::warn(QStringLiteral("[ShellSession] stdout 关闭 (onDone)"));
    _closed = true;
    closeLineStream();
}

// QProcess writes to the pipe later, on the event loop; a pipe that broke
// only shows up here.
void ShellSession::onWriteFailed() {
    if (_closed) return;
    const QString error = _child->errorString();
    SimpleLogger::error(QStringLiteral("[ShellSession] 写入失败"), error);
    // Set before fail(), so that passTurn, reached from the end of the wait, cancels the queue
    // instead of handing on a shell that cannot be written to.
    _closed = true;
    if (auto wait = _commandWait.lock()) wait->fail(error);
}

void ShellSession::closeLineStream() {
    if (_streamClosed) return;
    // Set before the signal, so a wait started by one of its receivers ends at once instead of
    // running to its time limit.
    _streamClosed = true;
    emit lineStreamClosed();
}

void ShellSession::writeLine(const QString& text) {
    if (_closed) {
        SimpleLogger::warn(QStringLiteral("[ShellSession] 尝试写入已关闭的 session: ") + text);
        throw ShellSessionError("Shell session 已关闭");
    }
    SimpleLogger::debug(QStringLiteral("[ShellSession] stdin: ") + text);
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text + QLatin1Char('\n'));
    if (_child->write(bytes) != bytes.size()) {
        const QString error = _child->errorString();
        SimpleLogger::error(QStringLiteral("[ShellSession] 写入失败"), error);
        // The shell may have received part of the text, so the session takes no further command
        // after a short write.
        _closed = true;
        throw ShellSessionError(error.toStdString());
    }
}

std::shared_ptr<ShellLineWaiter> ShellSession::startWait(std::function<bool(const QString&)> test,
                                                         QString failureMessage) {
    auto waiter = std::make_shared<ShellLineWaiter>(std::move(test), std::move(failureMessage), _outputLimit);
    if (_streamClosed) {
        // Nobody listens to done yet; finishWait sees the outcome and skips its await.
        waiter->settle(ShellLineWaiter::Outcome::Ended);
        return waiter;
    }
    ShellLineWaiter* w = waiter.get();
    // The waiter is the context object, so the connection goes when it is deleted. A shared
    // pointer in the lambda would keep the waiter alive through its own connection.
    connect(this, &ShellSession::lineStream, w, [w](const QString& line) { w->take(line); });
    connect(this, &ShellSession::lineStreamClosed, w, [w] { w->settle(ShellLineWaiter::Outcome::Ended); });
    w->limit.start(_lineTimeout);
    return waiter;
}

QCoro::Task<QStringList> ShellSession::finishWait(std::shared_ptr<ShellLineWaiter> waiter) {
    using Outcome = ShellLineWaiter::Outcome;
    // A settled waiter has already sent done, and awaiting it again would not wake.
    if (waiter->outcome == Outcome::Waiting) co_await qCoro(waiter.get(), &ShellLineWaiter::done);
    switch (waiter->outcome) {
    // The line that passed the test is the last of the list.
    case Outcome::Matched: co_return QStringList(waiter->lines);
    case Outcome::TimedOut: throw ShellTimeoutError(waiter->failureMessage.toStdString());
    case Outcome::Failed: throw ShellSessionError(waiter->error.toStdString());
    // A closed stream brings no error text of its own, so the caller's failure message is thrown
    // below.
    case Outcome::Waiting:
    case Outcome::Ended: break;
    }
    throw ShellSessionError(waiter->failureMessage.toStdString());
}

QCoro::Task<QStringList> ShellSession::waitForLine(std::function<bool(const QString&)> test, QString failureMessage) {
    auto waiter = startWait(std::move(test), std::move(failureMessage));
    co_return co_await finishWait(std::move(waiter));
}

void ShellSession::passTurn() {
    if (_closed) {
        // The cancelled turns leave the queue empty, so the branch below then frees the shell.
        for (auto& turn : std::exchange(_waitingTurns, {})) turn->give(true);
    }
    if (_waitingTurns.empty()) {
        _commandRunning = false;
        return;
    }
    // The shell stays taken: it goes straight to the next command in line.
    auto next = _waitingTurns.front();
    _waitingTurns.pop_front();
    // Takes effect on a later turn of the event loop; an exec called before then finds
    // _commandRunning still true and queues behind.
    next->give(false);
}

QString ShellSession::nextSentinel() {
    const auto now = Clock::instance().now().time_since_epoch();
    const qint64 ms = std::chrono::floor<std::chrono::milliseconds>(now).count();
    // With the clock at 1000 ms and the counter going to 3 this gives __CMD_END_1000_3__. The
    // counter keeps two commands of the same millisecond apart.
    return QStringLiteral("__CMD_END_") + QString::number(ms) + QLatin1Char('_') + QString::number(++_commandCount) +
           QStringLiteral("__");
}

QCoro::Task<QString> ShellSession::exec(QString command) {
    if (_closed) throw ShellSessionError(kClosedForExec);
    // The session may be deleted while this call is suspended, so code that touches its members
    // after a wait asks self first.
    QPointer<ShellSession> self(this);
    if (_commandRunning) {
        auto turn = std::make_shared<ShellTurn>();
        _waitingTurns.push_back(turn);
        if (!turn->given) co_await qCoro(turn.get(), &ShellTurn::ready);
        if (!self || turn->cancelled) throw ShellSessionError(kClosedForExec);
    }
    _commandRunning = true;
    // However this call ends, the next one in line gets the shell.
    struct TurnGuard {
        QPointer<ShellSession> session;
        ~TurnGuard() {
            if (session) session->passTurn();
        }
    } turnGuard{self};
    // The session may close between the giving of the turn and this point. The guard is already in
    // place, so the throw still passes the turn on.
    if (_closed) throw ShellSessionError(kClosedForExec);

    const QString sentinel = nextSentinel();
    try {
        endLooseStretch();
        SimpleLogger::info(QStringLiteral("[ShellSession] exec开始: ") + command);
        const auto isSentinel = [sentinel](const QString& line) { return isSentinelLine(line, sentinel); };
        // Listening starts before the write, so no line is lost in between.
        auto wait = startWait(isSentinel, QStringLiteral("命令超时: ") + command);
        // Lets takeLine, dropLeftover and onWriteFailed reach the running wait; they have to lock
        // it, as this reference does not keep the waiter alive.
        _commandWait = wait;
        _commandSentinel = sentinel;
        // At the moment the wait gives up, before the shell's next line is read.
        ShellLineWaiter* w = wait.get();
        connect(w, &ShellLineWaiter::done, this, [this, w, sentinel] {
            using Outcome = ShellLineWaiter::Outcome;
            // Ended is left out: a closed stream brings no more lines, so there is nothing to
            // drop.
            if (!w->sentinelSeen && (w->outcome == Outcome::TimedOut || w->outcome == Outcome::Failed)) giveUp(sentinel);
        });
        try {
            // The printf prints a line break first, so the sentinel gets a line of its own even
            // when the command's output does not end with one.
            writeLine(command + "\nprintf '\\n" + sentinel + "\\n'");
            SimpleLogger::info(QStringLiteral("[ShellSession] 已写入命令，等待哨兵: ") + sentinel);
        } catch (const ShellSessionError& e) {
            // The wait ends with the write's failure and is still awaited below.
            wait->fail(errortext::what(e));
        }
        const QStringList lines = co_await finishWait(wait);
        SimpleLogger::info(QStringLiteral("[ShellSession] 收到哨兵，共 ") + QString::number(lines.size()) + " 行输出");
        const QString result = commandOutput(lines, command, sentinel);
        SimpleLogger::debug(QStringLiteral("[ShellSession] 命令 \"") + command + "\" 输出: " + SimpleLogger::excerpt(result));
        if (self) endLooseStretch();
        co_return QString(result);
    } catch (const ShellSessionError& e) {
        SimpleLogger::error(QStringLiteral("[ShellSession] 执行命令失败: ") + command + ", 错误类型: " + e.kind() +
                                ", 错误: " + errortext::what(e),
                            errortext::what(e));
        if (self) endLooseStretch();
        // Rethrown as it came, so callers still see the exception's own type.
        throw;
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[ShellSession] 执行命令失败: ") + command +
                                ", 错误类型: std::exception, 错误: " + errortext::what(e),
                            errortext::what(e));
        if (self) endLooseStretch();
        throw;
    }
}

void ShellSession::close() {
    // Tests each part by itself, because other paths do just some of this work; a queue may still
    // be waiting for passTurn, for instance.
    if (_closed && _streamClosed && _child->state() == QProcess::NotRunning && _waitingTurns.empty()) return;
    const bool wasClosed = _closed;
    _closed = true;
    if (!wasClosed) SimpleLogger::info(QStringLiteral("[ShellSession] 关闭 shell session"));
    // Also after a failed write, which closed the session but left the child running.
    _child->disconnect(this);
    _child->closeWriteChannel();
    _child->kill();
    // The exec calls in line wake on a later turn of the event loop, find their turn cancelled and
    // throw.
    for (auto& turn : std::exchange(_waitingTurns, {})) turn->give(true);
    // Settles a running wait as Ended, so its exec fails now rather than at its time limit.
    closeLineStream();
}

#include "ShellSession.moc"
