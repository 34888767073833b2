#pragma once

#include <QString>

// The reading of the vehicle's answer to "auth".
namespace authoutputs {

enum class Verdict { NoAuthProgram, TooManyFailures, Locked, WrongCode, Offline, Success, Unknown };
// The answer of the "auth" program, first matching rule wins.
Verdict classify(const QString& out, const QString& err);

} // namespace authoutputs
