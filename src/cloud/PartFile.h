#pragma once

#include <QLatin1String>
#include <QString>

namespace http {
// A download is written under its name and this suffix until it is complete.
inline constexpr QLatin1String partSuffix(".part");
// Where a download is written until it is complete (downloadPath + partSuffix).
inline QString partPathOf(const QString& downloadPath) { return downloadPath + partSuffix; }
} // namespace http
