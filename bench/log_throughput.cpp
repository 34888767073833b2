// Lines per second of SimpleLogger against a bare open-append-close loop
// writing the same line into the same folder. The console echo goes to a
// no-op sink: the file path is what is measured. Target ratio: >= 0.8.
#include "core/Paths.h"
#include "core/SimpleLogger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kLines = 50000;
constexpr int kRounds = 5;
constexpr double kTarget = 0.8;

// The primitive the logger uses per line: open for append, write, close
// (a plain write reaches the kernel; there is no user-space buffer to flush).
double plainRate(const QByteArray& path, const QByteArray& line) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kLines; ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 0;
        if (::write(fd, line.constData(), size_t(line.size())) != line.size()) return 0;
        ::close(fd);
    }
    return kLines * 1e9 / double(t.nsecsElapsed());
}

double loggerRate(const QString& message) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kLines; ++i) SimpleLogger::info(message);
    return kLines * 1e9 / double(t.nsecsElapsed());
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    RootedPaths paths(tmp.path());
    SimpleLogger::setPaths(&paths);
    SimpleLogger::setConsoleSink([](const QString&) {});
    QCoro::waitFor(SimpleLogger::init());
    if (SimpleLogger::currentFile().isEmpty()) {
        std::printf("logger did not open a file\n");
        return 1;
    }

    const QString message = QStringLiteral("[Bench] 日志吞吐测试 payload=0123456789abcdefghijklmnopqrstuvwxyz");
    const QByteArray line = SimpleLogger::formatLine(QStringLiteral("INFO"), message).toUtf8();
    const QByteArray plainPath = QFile::encodeName(SimpleLogger::logDirectorySync() + "/plain.txt");

    double bestPlain = 0, bestLogger = 0;
    for (int r = 0; r < kRounds; ++r) {
        bestPlain = std::max(bestPlain, plainRate(plainPath, line));
        bestLogger = std::max(bestLogger, loggerRate(message));
    }
    const double ratio = bestLogger / bestPlain;
    std::printf("line bytes: %lld, lines per round: %d, rounds: %d (best of each)\n", qint64(line.size()), kLines,
                kRounds);
    std::printf("plain open-append-close: %.0f lines/s\n", bestPlain);
    std::printf("SimpleLogger:            %.0f lines/s\n", bestLogger);
    std::printf("ratio: %.3f (target >= %.1f) %s\n", ratio, kTarget, ratio >= kTarget ? "PASS" : "FAIL");
    SimpleLogger::resetForTest();
    return 0;
}
