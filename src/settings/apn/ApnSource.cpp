/*
 * Converts the APN source to and from its text in the protocol. Matching is exact and
 * case-sensitive, so "System" reads as unknown.
 */
#include "settings/apn/ApnSource.h"

namespace apnsource {

QString wireText(ApnSource source) {
    switch (source) {
    case ApnSource::system: return QStringLiteral("system");
    case ApnSource::custom: return QStringLiteral("custom");
    // Without a default label, compilers can warn when a new source is not handled.
    case ApnSource::unknown: break;
    }
    return QStringLiteral("unknown");
}

ApnSource fromText(const QString& text) {
    if (text == QLatin1String("system")) return ApnSource::system;
    if (text == QLatin1String("custom")) return ApnSource::custom;
    return ApnSource::unknown;
}

} // namespace apnsource
