/*
 * Turns text printed by adb commands into values, without running anything itself. One parser
 * reads a device listing line by line into AdbDevice records, another condenses memory and
 * processor output into labelled text pairs, and a formatter joins such pairs into one line. The
 * functions share no state, and input they cannot read is skipped or left out instead of raising
 * an error.
 */
#include "vehicle/AdbClientOutputs.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace adboutputs {

QList<AdbDevice> parseDeviceList(const QString& output) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QList<AdbDevice> devices;
    QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    // The first line after trimming is dropped unread as the heading, so output holding that line
    // alone gives an empty list.
    if (!lines.isEmpty()) lines.removeFirst();
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const QStringList tokens = line.split(whitespace, Qt::SkipEmptyParts);
        if (tokens.size() < 2) continue;
        AdbDevice d;
        d.serial = tokens[0];
        d.state = tokens[1];
        // Tokens from the third on are recognised by prefix, so their order is free. Unknown ones
        // are passed over, and a missing one leaves its optional empty.
        for (qsizetype i = 2; i < tokens.size(); ++i) {
            const QString& t = tokens[i];
            if (t.startsWith(QLatin1String("model:"))) {
                d.model = t.mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
            } else if (t.startsWith(QLatin1String("product:"))) {
                d.product = t.mid(8);
            } else if (t.startsWith(QLatin1String("device:"))) {
                d.device = t.mid(7);
            } else if (t.startsWith(QLatin1String("transport_id:"))) {
                bool ok = false;
                const qint64 id = t.mid(13).toLongLong(&ok, 10);
                d.transportId = ok ? std::optional<qint64>(id) : std::nullopt;
            }
        }
        devices.append(d);
    }
    return devices;
}

SystemInfo parseSystemInfo(const std::optional<QString>& meminfo, const std::optional<QString>& top) {
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    static const QRegularExpression cpu(QStringLiteral("(\\d+)% cpu"));
    const auto firstNumber = [](const QString& line) {
        const auto m = digits.match(line);
        return m.hasMatch() ? m.captured(0).toDouble() : 0.0;
    };
    SystemInfo info;
    if (meminfo) {
        double total = 0;
        double available = 0;
        for (const QString& line : meminfo->split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("MemTotal:"))) total = firstNumber(line);
            else if (line.startsWith(QLatin1String("MemAvailable:"))) available = firstNumber(line);
        }
        // A figure too long to be a number, or more available than there is,
        // is no reading: no share rather than "nan%" or a negative one.
        if (total > 0 && std::isfinite(total) && available <= total) {
            const double used = total - available;
            // With a total of 4096000 and 1024000 available, used is 3072000 and the entry reads
            // "75.0% (3000M / 4000M)".
            info.append({QStringLiteral("内存使用率"), QString::number(used / total * 100, 'f', 1) + QStringLiteral("% (") +
                                                        QString::number(used / 1024, 'f', 0) + QStringLiteral("M / ") +
                                                        QString::number(total / 1024, 'f', 0) + QStringLiteral("M)")});
        }
    }
    if (top) {
        // The pattern is in lower case, hence toLower(): "50% CPU" gives "50%". Output without a
        // match still gets an entry with a fixed text; only absent output adds none.
        const auto m = cpu.match(top->toLower());
        info.append({QStringLiteral("CPU 负载"), m.hasMatch() ? m.captured(1) + QLatin1Char('%') : QStringLiteral("正在运行")});
    }
    return info;
}

QString systemInfoText(const SystemInfo& info) {
    QStringList entries;
    for (const auto& [key, value] : info) entries << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace adboutputs
