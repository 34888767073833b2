#include "ota/OtaMessages.h"

QString translateOtaMessage(const QString& code) { return code; }
