/*
 * Makes the successor of a flash state by laying the given changes over a copy.
 */
#include "ota/OtaFlashState.h"

#include "core/Clock.h"

OtaFlashState OtaFlashState::copyWith(const Changes& changes) const {
    OtaFlashState next = *this;
    if (changes.status) next.status = *changes.status;
    if (changes.progress) next.progress = *changes.progress;
    if (changes.message) next.message = changes.message;
    if (changes.error) next.error = changes.error;
    if (changes.logs) next.logs = *changes.logs;
    // Judged on the merged status, so a log line added later keeps the first end time.
    if (!next.finishedAt && (next.status == OTAStatus::success || next.status == OTAStatus::failed))
        next.finishedAt = Clock::instance().localNow();
    return next;
}
