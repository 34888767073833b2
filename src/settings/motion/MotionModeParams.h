#pragma once

#include "core/Json.h"

#include <QString>
#include <array>
#include <cstddef>

// The motion parameters of the two drive modes: the vehicle holds each as an
// integer in thousandths of a factor (1000: 1.0), the tab as a slider
// position 0 to 10 for the factors 0.2 to 1.2, the change report as a step
// and a one-decimal factor. All arithmetic in doubles, in this order.
namespace motionparams {
// (v / 1000 - 0.2) / 0.1, clamped to 0..10; may land a hair off a whole step.
double sliderFromThousandths(qint64 thousandths);
// (position * 0.1 + 0.2) * 1000, rounded half away from zero.
qint64 thousandthsFromSlider(double position);
// The step a position shows and reports, rounded half away from zero.
int gearOf(double position);
// The step, two blanks and "(×factor)" with one decimal: "8  (×1.0)".
QString shownLabel(double position);

// The four parameters of a mode, in the order of the records.
enum class Param { maxAccLinear, minAccLinear, maxAccAngular, minAccAngular };
inline constexpr std::size_t paramCount = 4;
const char* fieldName(Param p);   // "maxAccLinear"
QString displayName(Param p);     // the fixed Chinese name the record carries
std::string wireKey(bool sport, Param p); // "sport_max_acc_linear_scale"
inline constexpr double defaultPosition = 8.0;
} // namespace motionparams

// One parameter as reported: the factor with one decimal and the step.
struct MotionParamValue {
    double scale = 1.0;
    int gear = 8;

    static MotionParamValue fromSlider(double position);
    Json toJson() const; // {"scale", "gear"}
    bool operator==(const MotionParamValue& o) const { return scale == o.scale && gear == o.gear; }
};

// The four parameters of one mode, in record order.
struct MotionParamSet {
    MotionParamValue maxAccLinear;
    MotionParamValue minAccLinear;
    MotionParamValue maxAccAngular;
    MotionParamValue minAccAngular;

    const MotionParamValue& at(motionparams::Param p) const;
    // {"maxAccLinear": {"name", "scale", "gear"}, ...}
    Json toJson() const;
    bool operator==(const MotionParamSet&) const = default;
};

// The slider positions of both modes, in record order.
using MotionPositions = std::array<double, motionparams::paramCount>;

// One record of both modes and the mode shown when it was made.
struct MotionModeParams {
    QString mode = QStringLiteral("comfort"); // "comfort" or "sport"
    MotionParamSet comfort;
    MotionParamSet sport;

    // mode 1 is "sport", every other value "comfort".
    static MotionModeParams fromSliders(qint64 mode, const MotionPositions& comfort, const MotionPositions& sport);
    static QString modeText(qint64 mode);
    const MotionParamSet& setFor(const QString& modeText) const; // sport for "sport", comfort otherwise
    Json toJson() const; // {"mode", "comfort", "sport"}
    // Compact UTF-8 JSON text, reals with a decimal point, names unescaped.
    QByteArray toJsonText() const;
    bool operator==(const MotionModeParams&) const = default;
};

namespace motionparams {
// What a "get_motion_params" reply holds: the mode (0 when missing or null,
// any other integer kept) and the eight positions (1000 when missing or null).
struct Reading {
    qint64 mode = 0;
    MotionPositions comfort{defaultPosition, defaultPosition, defaultPosition, defaultPosition};
    MotionPositions sport{defaultPosition, defaultPosition, defaultPosition, defaultPosition};
};
// Throws json::TypeError for a value that is not an integer (1000.5, "1000").
Reading readData(const Json& data);
// The nine integers "set_motion_params" takes: the mode, the four sport keys,
// the four comfort keys.
Json paramsMap(qint64 mode, const MotionPositions& comfort, const MotionPositions& sport);
// "{key: value, key: value}", values as JSON text; the form of the log lines.
QString mapText(const Json& object);
} // namespace motionparams

size_t qHash(const MotionParamValue& v, size_t seed = 0) noexcept;
size_t qHash(const MotionParamSet& s, size_t seed = 0) noexcept;
size_t qHash(const MotionModeParams& r, size_t seed = 0) noexcept;
