/*
 * Writes the course of a flow as log lines that all begin with the flow's name in brackets. Two
 * clocks run side by side: one from construction for the total, one restarted by each step for the
 * time that done() or fail() reports.
 */
#include "core/FlowTracer.h"

#include "core/Clock.h"
#include "core/SimpleLogger.h"

FlowTracer::FlowTracer(QString flowName) : _name(std::move(flowName)) {
    _total.start();
    _step.start();
    _stepStartedAt = Clock::instance().localNow();
    SimpleLogger::info(QStringLiteral("[%1] ▶ 流程开始  %2").arg(_name, timeOfDay(_stepStartedAt)));
}

void FlowTracer::step(const QString& stepName) {
    _stepStartedAt = Clock::instance().localNow();
    // Restarting here makes done() and fail() count from the latest step(); without a step() they
    // count from construction.
    _step.start();
    SimpleLogger::info(QStringLiteral("[%1] ┌ %2  开始于 %3").arg(_name, stepName, timeOfDay(_stepStartedAt)));
}

void FlowTracer::done(const QString& stepName, const std::optional<QString>& detail) {
    QString line = QStringLiteral("[%1] └ %2  完成  耗时 %3").arg(_name, stepName, formatDuration(_step.elapsed()));
    if (detail) line += QStringLiteral("  (") + *detail + QLatin1Char(')');
    SimpleLogger::info(line);
}

void FlowTracer::fail(const QString& stepName, const QString& error) {
    SimpleLogger::error(QStringLiteral("[%1] ✗ %2  失败  耗时 %3").arg(_name, stepName, formatDuration(_step.elapsed())),
                        error);
}

void FlowTracer::finish(const QString& result) {
    // The result is appended after arg() has run, so a "%1" inside it stays as written.
    SimpleLogger::info(QStringLiteral("[%1] ■ 流程结束  总耗时 %2  结果: ").arg(_name, formatDuration(_total.elapsed())) +
                       result);
}

// Picks the unit by size: 999 gives "999ms", 1500 gives "1.50s", and 83400 gives "1m 23.4s" (one
// whole minute, 23400 ms left over).
QString FlowTracer::formatDuration(qint64 ms) {
    if (ms < 1000) return QString::number(ms) + QStringLiteral("ms");
    if (ms < 60000) return QString::number(double(ms) / 1000, 'f', 2) + QLatin1Char('s');
    return QString::number(ms / 60000) + QStringLiteral("m ") + QString::number(double(ms % 60000) / 1000, 'f', 1) +
           QLatin1Char('s');
}

QString FlowTracer::timeOfDay(const QDateTime& local) { return local.toString(QStringLiteral("HH:mm:ss.zzz")); }
