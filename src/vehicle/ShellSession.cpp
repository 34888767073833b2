#include "vehicle/ShellSession.h"

#include "core/SimpleLogger.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QPointer>
#include <QStringEncoder>
#include <QTimer>

namespace {

// Collects lines of one waitForLine call until a line passes, the stream ends
// or the time runs out; connected directly, so no line is missed between awaits.
class LineWaiter : public QObject {
    Q_OBJECT
public:
    QStringList lines;
    std::optional<bool> timedOut; // set once finished without a passing line
    bool finished = false;

    void finish(std::optional<bool> failure) {
        if (finished) return;
        finished = true;
        timedOut = failure;
        emit done();
    }
signals:
    void done();
};

} // namespace

ShellSession::ShellSession(ProcessPtr child) : _child(std::move(child)) {
    QProcess* p = _child.get();
    connect(p, &QProcess::readyReadStandardOutput, this, &ShellSession::onStdout);
    connect(p, &QProcess::readyReadStandardError, this, &ShellSession::onStderr);
    connect(p, &QProcess::readChannelFinished, this, &ShellSession::onStdoutDone);
    connect(p, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) {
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
    if (!serial.isEmpty() && serial != QLatin1String("?")) arguments << QStringLiteral("-s") << serial;
    arguments << QStringLiteral("shell");
    SimpleLogger::info(QStringLiteral("[ShellSession] 打开持久 shell: adb ") + arguments.join(QLatin1Char(' ')));
    ProcessPtr child = co_await process::start(adbPath, arguments);
    // deleteLater: the session may be released inside one of its own signals.
    co_return std::shared_ptr<ShellSession>(new ShellSession(std::move(child)), [](ShellSession* s) {
        s->close();
        s->disconnect();
        s->deleteLater();
    });
}

void ShellSession::onStdout() {
    if (_streamClosed) return;
    const QByteArray bytes = _child->readAllStandardOutput();
    if (bytes.isEmpty()) return;
    for (const QString& line : _outLines.feed(_outDecoder.decode(bytes))) {
        SimpleLogger::info(QStringLiteral("[ShellSession] stdout: ") + line);
        emit lineStream(line);
        if (_streamClosed) return;
    }
}

void ShellSession::onStderr() {
    if (_streamClosed) return;
    const QByteArray bytes = _child->readAllStandardError();
    if (bytes.isEmpty()) return;
    for (const QString& line : _errLines.feed(_errDecoder.decode(bytes)))
        SimpleLogger::warn(QStringLiteral("[ShellSession] stderr: ") + line);
}

void ShellSession::onStdoutDone() {
    if (_streamClosed) return;
    if (const auto rest = _outLines.finish()) {
        SimpleLogger::info(QStringLiteral("[ShellSession] stdout: ") + *rest);
        emit lineStream(*rest);
    }
    SimpleLogger::warn(QStringLiteral("[ShellSession] stdout 关闭 (onDone)"));
    _closed = true;
    closeLineStream();
}

void ShellSession::closeLineStream() {
    if (_streamClosed) return;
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
        _closed = true;
        throw ShellSessionError(error.toStdString());
    }
}

QCoro::Task<QStringList> ShellSession::waitForLine(std::function<bool(const QString&)> test, QString failureMessage) {
    LineWaiter waiter;
    if (_streamClosed) throw ShellSessionError(failureMessage.toStdString());
    connect(this, &ShellSession::lineStream, &waiter, [&waiter, &test](const QString& line) {
        if (waiter.finished) return;
        waiter.lines.append(line);
        if (test(line)) waiter.finish(std::nullopt);
    });
    connect(this, &ShellSession::lineStreamClosed, &waiter, [&waiter] { waiter.finish(false); });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &waiter, [&waiter] { waiter.finish(true); });
    timer.start(_lineTimeout);
    co_await qCoro(&waiter, &LineWaiter::done);
    if (waiter.timedOut) {
        if (*waiter.timedOut) throw ShellTimeoutError(failureMessage.toStdString());
        throw ShellSessionError(failureMessage.toStdString());
    }
    co_return QStringList(waiter.lines);
}

QCoro::Task<QString> ShellSession::exec(QString command) {
    if (_closed) throw ShellSessionError("Shell session 已关闭，无法执行命令");
    const QString sentinel = QStringLiteral("__CMD_END_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + "__";
    try {
        SimpleLogger::info(QStringLiteral("[ShellSession] exec开始: ") + command);
        // Listen before writing, then await: no line is lost in between.
        const auto isSentinel = [sentinel](const QString& line) {
            // "Ends with" rather than "contains": a shell that echoes its input
            // echoes the printf line, which holds the sentinel too.
            return line.trimmed().endsWith(sentinel);
        };
        const QString failure = QStringLiteral("命令超时: ") + command;
        auto waiting = waitForLine(isSentinel, failure);
        writeLine(command + "\nprintf '\\n" + sentinel + "\\n'");
        SimpleLogger::info(QStringLiteral("[ShellSession] 已写入命令，等待哨兵: ") + sentinel);
        const QStringList lines = co_await std::move(waiting);
        SimpleLogger::info(QStringLiteral("[ShellSession] 收到哨兵，共 ") + QString::number(lines.size()) + " 行输出");
        const QString echoPrefix = command.section(QLatin1Char(';'), 0, 0).trimmed();
        QStringList kept;
        for (const QString& line : lines) {
            if (line.contains(sentinel)) continue;
            if (!echoPrefix.isEmpty() && line.trimmed().startsWith(echoPrefix)) continue;
            kept.append(line);
        }
        const QString result = kept.join(QLatin1Char('\n')).trimmed();
        SimpleLogger::debug(QStringLiteral("[ShellSession] 命令 \"") + command + "\" 输出: " + result);
        co_return QString(result);
    } catch (const ShellSessionError& e) {
        SimpleLogger::error(QStringLiteral("[ShellSession] 执行命令失败: ") + command + ", 错误类型: " + e.kind() +
                                ", 错误: " + QString::fromUtf8(e.what()),
                            QString::fromUtf8(e.what()));
        throw;
    } catch (const std::exception& e) {
        SimpleLogger::error(QStringLiteral("[ShellSession] 执行命令失败: ") + command +
                                ", 错误类型: std::exception, 错误: " + QString::fromUtf8(e.what()),
                            QString::fromUtf8(e.what()));
        throw;
    }
}

void ShellSession::close() {
    if (_closed && _streamClosed && _child->state() == QProcess::NotRunning) return;
    const bool wasClosed = _closed;
    _closed = true;
    if (!wasClosed) SimpleLogger::info(QStringLiteral("[ShellSession] 关闭 shell session"));
    // Also after a failed write, which closed the session but left the child running.
    _child->disconnect(this);
    _child->closeWriteChannel();
    _child->kill();
    closeLineStream();
}

#include "ShellSession.moc"
