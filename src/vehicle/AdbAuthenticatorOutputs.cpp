#include "vehicle/AdbAuthenticatorOutputs.h"

#include <QRegularExpression>

namespace authoutputs {

Verdict classify(const QString& out, const QString& err) {
    const QString text = (out + QLatin1Char(' ') + err).toLower();
    auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    if (has("command not found") || has("no such file")) return Verdict::NoAuthProgram;
    if (has("too many failures") || has("please wait")) return Verdict::TooManyFailures;
    if (has("access denied") || has("locked")) return Verdict::Locked;
    if (has("incorrect") || has("denied") || has("invalid")) return Verdict::WrongCode;
    // adb's "error: closed": the cable went while "auth" ran.
    if (has("device offline") || has("offline") || has("error: closed")) return Verdict::Offline;
    // "success", "successful" or "successfully", but never "unsuccessful".
    static const QRegularExpression successWord(QStringLiteral("(?<![a-z])success(?:ful|fully)?(?![a-z])"));
    if (successWord.match(text).hasMatch()) return Verdict::Success;
    return Verdict::Unknown;
}

} // namespace authoutputs
