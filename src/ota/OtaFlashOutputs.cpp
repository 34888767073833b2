/*
 * Turns the raw text of adb and of the vehicle's tools into the few values the flash steps decide
 * on, and keeps no state between calls. The number readers share two helpers, so text without a
 * match and a percentage above 100 both come out as none. The remaining functions search, shorten
 * or filter the text.
 */
#include "ota/OtaFlashOutputs.h"

#include <QRegularExpression>
#include <QStringList>

namespace otaoutputs {

namespace {
std::optional<int> firstNumber(const QRegularExpression& pattern, const QString& text) {
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    // Digits too large for an int, such as 99999999999, clear ok and count as no number.
    const int value = m.captured(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A progress is shown as a fraction of 1: anything beyond 100 % is no progress.
std::optional<int> percentage(std::optional<int> n) {
    if (n && *n > 100) return std::nullopt;
    return n;
}
} // namespace

std::optional<int> pushPercent(const QString& piece) {
    static const QRegularExpression percent(QStringLiteral("\\[\\s*(\\d+)%\\]"));
    return percentage(firstNumber(percent, piece));
}

bool imageMissing(const QString& standardOutput, const QString& standardError) {
    // adb's shell protocol delivers the error of ls on standard error.
    const QString missing = QStringLiteral("No such file");
    return standardOutput.contains(missing) || standardError.contains(missing);
}

QStringList engineFailureMarkers() {
    return {QStringLiteral("m_status = 2"), QStringLiteral("RK_ota_set_partition failed")};
}

QString engineOutputShown(const QString& output) {
    if (output.size() <= engineOutputShownChars) return output;
    // With 16005 characters this is 5, so the first five are dropped and the last 16000 stay.
    qsizetype from = output.size() - engineOutputShownChars;
    if (output.at(from).isLowSurrogate()) ++from; // a character is kept whole or not at all
    return QStringLiteral("…\n") + output.mid(from);
}

QString withoutDebugLines(const QString& output) {
    QStringList kept;
    for (const QString& line : output.trimmed().split(QLatin1Char('\n'))) {
        // Trimmed for the test only: an indented debug line goes too, while kept lines retain
        // their inner indentation.
        if (!line.trimmed().startsWith(QStringLiteral("[调试]"))) kept.append(line);
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

EcuStatus readEcuStatus(const QString& output) {
    // Accepts the ASCII colon and the full-width one.
    static const QRegularExpression statusPattern(QStringLiteral("状态[:：]\\s*(\\d+)"));
    static const QRegularExpression progressPattern(QStringLiteral("进度[:：]\\s*(\\d+)"));
    static const QRegularExpression reasonPattern(QStringLiteral("失败原因[:：]\\s*(\\d+)"));
    return {firstNumber(statusPattern, output), percentage(firstNumber(progressPattern, output)),
            firstNumber(reasonPattern, output)};
}

} // namespace otaoutputs
