/*
 * Turns a listener's exception into one warning line; null means no text was available.
 */
#include "core/StateNotifier.h"

#include "core/SimpleLogger.h"

void reportListenerFailure(const char* what) {
    SimpleLogger::warn(QStringLiteral("[State] 监听器异常，已跳过: ") +
                       (what ? QString::fromUtf8(what) : QStringLiteral("未知异常")));
}
