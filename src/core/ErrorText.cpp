/*
 * Turns exceptions into text by looking at their dynamic type. The plain what() forms supply the
 * words; the other functions add or strip a prefix, or ask the cloud and shell error types for
 * their own form first.
 */
#include "core/ErrorText.h"

#include "cloud/ZuvApi.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ShellSession.h"

namespace errortext {

namespace {
const QString exceptionPrefix = QStringLiteral("Exception: ");
} // namespace

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString what(const std::exception_ptr& e) {
    try {
        // A null pointer must not be rethrown, so it skips to the fallback below, where a thrown
        // value of a foreign type also ends.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) { return what(x); } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString prefixed(const std::exception& e) {
    const bool timeout = dynamic_cast<const DealerTimeoutError*>(&e) != nullptr;
    return (timeout ? QStringLiteral("TimeoutException: ") : exceptionPrefix) + what(e);
}

QString withShellKind(const std::exception& e) {
    if (const auto* shell = dynamic_cast<const ShellSessionError*>(&e))
        return shell->kind() + QStringLiteral(": ") + what(e);
    return prefixed(e);
}

QString withoutPrefix(const std::exception& e) {
    QString text = what(e);
    // Strips one prefix, at the start only: "TimeoutException: x" stays whole.
    if (text.startsWith(exceptionPrefix)) text.remove(0, exceptionPrefix.size());
    return text;
}

QString full(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZuvApiError*>(&e)) return z->toString();
    return what(e);
}

QString shown(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZuvApiError*>(&e)) return z->message();
    return withoutPrefix(e);
}

} // namespace errortext
