#include "settings/common/NumberText.h"

#include "core/Json.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace numbertext {

QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    // glibc writes a double's exact decimal expansion; rounding it by hand
    // keeps exact ties away from zero instead of the formatter's ties to even.
    char buffer[1200];
    std::snprintf(buffer, sizeof buffer, "%.1100f", std::fabs(value));
    std::string digits(buffer);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    const bool up = fraction[std::size_t(decimals)] >= '5';
    std::string kept = whole + fraction.substr(0, std::size_t(decimals));
    if (up) {
        std::size_t i = kept.size();
        for (;;) {
            if (i == 0) {
                kept.insert(kept.begin(), '1');
                break;
            }
            --i;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
    }
    std::string out = kept.substr(0, kept.size() - std::size_t(decimals));
    if (decimals > 0) {
        // Appended piece by piece: g++ 12 at -O3 sees a false overlap in "." + string.
        out += '.';
        out += kept.substr(kept.size() - std::size_t(decimals));
    }
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    if (std::signbit(value) && !zero) out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString shortest(double value) { return QString::fromUtf8(json::dump(Json(value))); }

} // namespace numbertext
