#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class Clock;
class Paths;

// The one application log: every line to the console and to the day's file
// in <application-support>/dealer_app_logs, with size rotation and clean-up.
// No member ever throws to its caller.
class SimpleLogger {
public:
    static QCoro::Task<void> init();

    static void info(const QString& message);
    static void debug(const QString& message);
    static void warn(const QString& message);
    static void error(const QString& message,
                      const std::optional<QString>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt);
    // Every message above is written as one line, whatever it holds (see
    // oneLine). An entry of the tool's own that needs several lines asks for
    // them here: one stamp, each line made fit on its own.
    static void infoLines(const QStringList& lines);
    static void warnLines(const QStringList& lines);

    // <application-support>/dealer_app_logs; not created here.
    static QCoro::Task<QString> logDirectory();
    static QString logDirectorySync();

    // The file lines are appended to now; empty while console-only.
    static QString currentFile();
    // Why this run's log has no file, or could not write its first line:
    // the folder and the reason. None while the file takes lines.
    struct FileProblem {
        QString folder;
        QString reason;
    };
    static std::optional<FileProblem> fileProblem();

    // Test seams: the clock and folders (default: the process-wide ones), the
    // console sink (default: standard output), and a reset to the state
    // before init.
    static void setClock(Clock* clock);
    static void setPaths(Paths* paths);
    static void setConsoleSink(std::function<void(const QString&)> sink);
    static std::function<void(const QString&)> consoleSink(); // empty: standard output
    static void resetForTest();

    static constexpr qint64 rotateAboveBytes = 10485760;
    static constexpr qint64 totalLimitBytes = 209715200;
    static constexpr qint64 maxAgeMicros = 604800000000LL;

    static QString formatLine(const QString& level, const QString& message);

    // Text made fit for one log line: line breaks, tabs, every other control
    // character and the bidirectional overrides and isolates are written as
    // escapes, so it can neither forge lines nor reorder what a reader sees.
    // Every message goes through it; calling it again changes nothing.
    static QString oneLine(const QString& outside);
    // What a child, a peer or the cloud said, for one log line: its first
    // characters made one line and, when it is longer, its full length. A
    // flooding vehicle, an installer or a malformed reply must not carry its
    // whole text into the log the dealer uploads with a fault report.
    static constexpr qsizetype excerptChars = 200;
    static QString excerpt(const QString& outside, qsizetype maxChars = excerptChars);
    static std::string excerpt(const std::string& outsideUtf8, qsizetype maxChars = excerptChars);
};
