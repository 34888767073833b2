#pragma once

#include <QString>

// The text of a firmware message code ("__name__" with "|" arguments) in the
// current language; unknown codes and plain texts come back unchanged.
QString translateOtaMessage(const QString& code);
