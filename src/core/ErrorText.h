#pragma once

#include <QString>
#include <exception>

// How an exception becomes text, for every log line and screen that shows
// one. What each place adds around it stays with that place.
namespace errortext {
// The exception's own words: what() read as UTF-8.
QString what(const std::exception& e);
// The same for a caught exception handed on; "unknown error" for none or for
// one that is no std::exception.
QString what(const std::exception_ptr& e);
// "TimeoutException: " and the words for the dealer link's time-out,
// "Exception: " and the words otherwise.
QString prefixed(const std::exception& e);
// A shell session's failure under its own kind ("TimeoutException: ..."),
// any other as prefixed().
QString withShellKind(const std::exception& e);
// The words without a leading "Exception: ".
QString withoutPrefix(const std::exception& e);
// A cloud failure with its "Exception: " form, any other as its words.
QString full(const std::exception& e);
// What the technician reads: a cloud failure's message, any other's words
// without a leading "Exception: ".
QString shown(const std::exception& e);
} // namespace errortext
