#pragma once

#include <QString>

// Numbers as the settings tabs write them.
namespace numbertext {
// Exactly `decimals` decimals, rounded by the value's exact decimal expansion;
// an exact tie goes away from zero (0.25 -> "0.3", -0.25 -> "-0.3").
QString fixed(double value, int decimals);
// The shortest text that reads back as the same value, with at least one
// decimal for a whole number ("1.0", "0.5", "1050.0").
QString shortest(double value);
} // namespace numbertext
