# Generates TranslationKeys.h: one accessor per key of assets/i18n/keys.txt, so
# that a misspelt key fails to compile instead of showing the key on screen.
set(_tk_keys_file ${PROJECT_SOURCE_DIR}/assets/i18n/keys.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tk_keys_file})
file(STRINGS ${_tk_keys_file} _tk_keys)

# Keys that are C++ keywords get a trailing underscore.
set(_tk_reserved delete new default this operator class namespace template typename
  private public protected return switch case break continue register)
set(TK_ACCESSORS "")
set(TK_KEY_LIST "")
set(_tk_count 0)
foreach(key IN LISTS _tk_keys)
  string(STRIP "${key}" key)
  if(key STREQUAL "")
    continue()
  endif()
  if(NOT key MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "translation key '${key}' is not an identifier")
  endif()
  set(fn ${key})
  if(key IN_LIST _tk_reserved)
    set(fn ${key}_)
  endif()
  string(APPEND TK_ACCESSORS
    "inline QString ${fn}(const Translator& t) { return t.translate(QStringLiteral(\"${key}\")); }\n")
  string(APPEND TK_KEY_LIST "    \"${key}\",\n")
  math(EXPR _tk_count "${_tk_count} + 1")
endforeach()
set(TK_COUNT ${_tk_count})

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/TranslationKeys.h CONTENT [=[
// Generated from assets/i18n/keys.txt; do not edit.
#pragma once

#include "core/Translator.h"

#include <QString>
#include <array>

namespace tk {

@TK_ACCESSORS@
// Every key, in the table's order.
inline constexpr std::array<const char*, @TK_COUNT@> allKeys = {
@TK_KEY_LIST@};

} // namespace tk
]=] @ONLY)
