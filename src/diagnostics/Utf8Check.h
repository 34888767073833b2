#pragma once

#include <cstddef>

namespace utf8check {

enum class Result { valid, incompleteAtEnd, invalid };

// Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
// incompleteAtEnd: valid but for a sequence that the end cuts short.
Result check(const char* data, std::size_t length);

} // namespace utf8check
