#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The readers of what the vehicle prints during a flash: adb push's progress,
// the listing of the pushed image and the controller client's status lines.
namespace otaoutputs {

// The first "[ NN%]" of a piece of adb push's output; none without one, and
// none for a number above 100, which no copy reaches.
std::optional<int> pushPercent(const QString& piece);
// Whether the listing of the pushed image says that it is not there.
bool imageMissing(const QString& standardOutput, const QString& standardError);
// The installer's failure lines; either one anywhere in its output fails the flash.
QStringList engineFailureMarkers();
// The installer's output as its failure carries it onto the screen: whole up
// to engineOutputShownChars, else its end, where the verdict stands.
constexpr qsizetype engineOutputShownChars = 16000;
QString engineOutputShown(const QString& output);
// The controller client's output without its "[调试]" lines, which never decide anything.
QString withoutDebugLines(const QString& output);

// The numbers of an "ota-status" answer; each none when absent or unreadable,
// and a progress above 100 none too.
struct EcuStatus {
    std::optional<int> status;
    std::optional<int> progress;
    std::optional<int> reason;
};
EcuStatus readEcuStatus(const QString& output);

} // namespace otaoutputs
