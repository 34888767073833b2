#pragma once

#include "core/Json.h"

#include <QString>
#include <optional>

// The readers of the APN replies: absent and null read as none, another type
// throws json::TypeError naming the key.
namespace apnjson {
// Any JSON number, truncated toward zero (4.9 reads as 4).
std::optional<qint64> number(const Json& obj, const char* key);
std::optional<QString> text(const Json& obj, const char* key);
std::optional<bool> boolean(const Json& obj, const char* key);
// An object member; an empty object when absent or null.
Json object(const Json& obj, const char* key);
} // namespace apnjson
