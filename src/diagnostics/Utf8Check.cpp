/*
 * Walks the bytes once from front to back, passing over ASCII and checking each longer sequence by
 * its lead byte, and returns at the first wrong or missing byte.
 */
#include "diagnostics/Utf8Check.h"

#include <cstdint>
#include <cstring>

namespace utf8check {

Result check(const char* data, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + length;
    while (p < end) {
        // Log text is mostly ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int need;
        // The lead bytes E0, ED, F0 and F4 narrow this range: E0 80 80 is an overlong form and
        // fails because 0x80 is below 0xA0.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return Result::invalid;
        }
        for (int i = 1; i <= need; ++i) {
            // The end is tested before each byte is read, so E4 B8 at the end is incomplete, while
            // E4 41 is invalid.
            if (p + i >= end) return Result::incompleteAtEnd;
            const unsigned char b = p[i];
            if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return Result::invalid;
        }
        p += need + 1;
    }
    return Result::valid;
}

} // namespace utf8check
