/*
 * Converts motion parameters between the vehicle's thousandths, the slider positions and the steps
 * and factors of the change record. readData() turns a reply into positions and paramsMap() turns
 * positions back into a command, while MotionModeParams::fromSliders() makes the record from the
 * same positions. The parts are tied together by index: entry i of a MotionPositions belongs to
 * Param(i), so the enum, the table in wireKey() and setFromSliders() have to keep one order.
 */
#include "settings/motion/MotionModeParams.h"

#include "settings/common/NumberText.h"

#include <QHashFunctions>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace motionparams {

// 1000 gives (1.0 - 0.2) / 0.1 = 8. The clamp loses what lies outside the slider: 150 would be
// -0.5, becomes 0, and goes back to the vehicle as 200.
double sliderFromThousandths(qint64 thousandths) {
    const double position = (double(thousandths) / 1000.0 - 0.2) / 0.1;
    return std::clamp(position, 0.0, 10.0);
}

// Rounding takes out the noise of the doubles: step 3 gives 0.5000000000000001 and still ends as
// 500. The position is not clamped here, so the caller has to keep it within 0 to 10.
qint64 thousandthsFromSlider(double position) { return qint64(std::round((position * 0.1 + 0.2) * 1000.0)); }

int gearOf(double position) { return int(std::round(position)); }

// The step is rounded but the factor comes from the position itself: at 7.6 the step is 8 and the
// factor to format is 0.96.
QString shownLabel(double position) {
    return QString::number(gearOf(position)) + QStringLiteral("  (×") + numbertext::fixed(position * 0.1 + 0.2, 1) +
           QLatin1Char(')');
}

const char* fieldName(Param p) {
    switch (p) {
    case Param::maxAccLinear: return "maxAccLinear";
    case Param::minAccLinear: return "minAccLinear";
    case Param::maxAccAngular: return "maxAccAngular";
    case Param::minAccAngular: return "minAccAngular";
    }
    return "";
}

QString displayName(Param p) {
    switch (p) {
    case Param::maxAccLinear: return QStringLiteral("起步力度");
    case Param::minAccLinear: return QStringLiteral("刹车反馈");
    case Param::maxAccAngular: return QStringLiteral("转向快慢");
    case Param::minAccAngular: return QStringLiteral("转向停止");
    }
    return {};
}

// p indexes the table without a check, so it has to be one of the four enum values, and the stems
// have to stand in enum order.
std::string wireKey(bool sport, Param p) {
    static const char* const stems[] = {"max_acc_linear", "min_acc_linear", "max_acc_angular", "min_acc_angular"};
    return std::string(sport ? "sport_" : "comfort_") + stems[int(p)] + "_scale";
}

} // namespace motionparams

using motionparams::Param;

// Unlike shownLabel(), the factor is taken from the rounded step, so that the two always agree:
// 7.6 is reported as step 8 with 1.0, not 0.96.
MotionParamValue MotionParamValue::fromSlider(double position) {
    MotionParamValue v;
    v.gear = motionparams::gearOf(position);
    // The real nearest to the one-decimal value: 0.5 for step 3, not 0.5000000000000001.
    v.scale = numbertext::fixed(v.gear * 0.1 + 0.2, 1).toDouble();
    return v;
}

Json MotionParamValue::toJson() const { return Json{{"scale", scale}, {"gear", gear}}; }

const MotionParamValue& MotionParamSet::at(Param p) const {
    switch (p) {
    case Param::maxAccLinear: return maxAccLinear;
    case Param::minAccLinear: return minAccLinear;
    case Param::maxAccAngular: return maxAccAngular;
    // Falls to the shared return, so that every path hands back a reference to a real member.
    case Param::minAccAngular: break;
    }
    return minAccAngular;
}

Json MotionParamSet::toJson() const {
    Json out = Json::object();
    for (std::size_t i = 0; i < motionparams::paramCount; ++i) {
        const Param p = Param(i);
        Json item = Json::object();
        item["name"] = motionparams::displayName(p).toStdString();
        item["scale"] = at(p).scale;
        item["gear"] = at(p).gear;
        out[motionparams::fieldName(p)] = std::move(item);
    }
    return out;
}

namespace {
// The values are assigned by place, so the members of MotionParamSet have to be declared in the
// order of Param.
MotionParamSet setFromSliders(const MotionPositions& positions) {
    return MotionParamSet{MotionParamValue::fromSlider(positions[0]), MotionParamValue::fromSlider(positions[1]),
                          MotionParamValue::fromSlider(positions[2]), MotionParamValue::fromSlider(positions[3])};
}
} // namespace

MotionModeParams MotionModeParams::fromSliders(qint64 mode, const MotionPositions& comfort,
                                               const MotionPositions& sport) {
    return MotionModeParams{modeText(mode), setFromSliders(comfort), setFromSliders(sport)};
}

QString MotionModeParams::modeText(qint64 mode) {
    return mode == 1 ? QStringLiteral("sport") : QStringLiteral("comfort");
}

const MotionParamSet& MotionModeParams::setFor(const QString& text) const {
    return text == QLatin1String("sport") ? sport : comfort;
}

Json MotionModeParams::toJson() const {
    return Json{{"mode", mode.toStdString()}, {"comfort", comfort.toJson()}, {"sport", sport.toJson()}};
}

QByteArray MotionModeParams::toJsonText() const { return json::dump(toJson()); }

namespace motionparams {

// The record is built locally, so a value that throws leaves the caller with no half-read result.
// A missing factor reads as 1000 and so becomes position 8, the same as defaultPosition.
Reading readData(const Json& data) {
    Reading r;
    r.mode = json::optInt(data, "motion_mode").value_or(0);
    for (const bool sport : {true, false}) {
        MotionPositions& positions = sport ? r.sport : r.comfort;
        for (std::size_t i = 0; i < paramCount; ++i) {
            const std::string key = wireKey(sport, Param(i));
            positions[i] = sliderFromThousandths(json::optInt(data, key.c_str()).value_or(1000));
        }
    }
    return r;
}

// Both modes are written whichever is active, and the mode number goes out unchanged, even one
// that modeText() would call comfort.
Json paramsMap(qint64 mode, const MotionPositions& comfort, const MotionPositions& sport) {
    Json map = Json::object();
    map["motion_mode"] = mode;
    for (const bool sportKeys : {true, false}) {
        const MotionPositions& positions = sportKeys ? sport : comfort;
        for (std::size_t i = 0; i < paramCount; ++i)
            map[wireKey(sportKeys, Param(i))] = thousandthsFromSlider(positions[i]);
    }
    return map;
}

// The keys are not quoted, so the result is for reading and not for parsing: {motion_mode: 1}. An
// empty object gives {}.
QString mapText(const Json& object) {
    QStringList parts;
    for (const auto& [k, v] : object.items())
        parts << QString::fromStdString(k) + QStringLiteral(": ") + QString::fromUtf8(json::dump(v));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace motionparams

// The three hashes cover the same fields as the matching operator==, so equal values hash alike. A
// new field has to be added here as well, or values that differ only in it will collide.
size_t qHash(const MotionParamValue& v, size_t seed) noexcept { return qHashMulti(seed, v.scale, v.gear); }

size_t qHash(const MotionParamSet& s, size_t seed) noexcept {
    return qHashMulti(seed, s.maxAccLinear, s.minAccLinear, s.maxAccAngular, s.minAccAngular);
}

size_t qHash(const MotionModeParams& r, size_t seed) noexcept { return qHashMulti(seed, r.mode, r.comfort, r.sport); }
