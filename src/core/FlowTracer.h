/*
 * Declares a tracer that lives as long as its flow; only one step is timed at a time, so steps
 * follow one another and do not nest.
 */
#pragma once

#include <QElapsedTimer>
#include <QDateTime>
#include <QString>
#include <optional>

// Timed steps of one named flow, written through SimpleLogger.
class FlowTracer {
public:
    explicit FlowTracer(QString flowName);

    void step(const QString& stepName);
    // No detail leaves the parentheses out; an empty one still writes "()".
    void done(const QString& stepName, const std::optional<QString>& detail = std::nullopt);
    void fail(const QString& stepName, const QString& error);
    void finish(const QString& result);

    static QString formatDuration(qint64 ms);
    static QString timeOfDay(const QDateTime& local); // HH:mm:ss.zzz

private:
    QString _name;
    QElapsedTimer _total;
    QElapsedTimer _step;
    QDateTime _stepStartedAt;
};
