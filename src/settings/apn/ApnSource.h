#pragma once

#include <QString>

// Which APN a configuration names: the firmware's preset or a custom entry.
enum class ApnSource { system, custom, unknown };

namespace apnsource {
// "system", "custom" or "unknown" (the last is never sent).
QString wireText(ApnSource source);
// Any text but "system" and "custom" reads as unknown.
ApnSource fromText(const QString& text);
} // namespace apnsource
