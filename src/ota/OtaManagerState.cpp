/*
 * Builds the next state from a copy of the present one. An unset field in Changes means "keep", so
 * emptying a message, error or package takes a separate clear flag, applied last.
 */
#include "ota/OtaManagerState.h"

OtaManagerState OtaManagerState::copyWith(const Changes& c) const {
    OtaManagerState s = *this;
    if (c.status) s.status = *c.status;
    if (c.progress) s.progress = *c.progress;
    if (c.message) s.message = c.message;
    if (c.error) s.error = c.error;
    if (c.latestPackage) s.latestPackage = *c.latestPackage;
    if (c.remotePackages) s.remotePackages = *c.remotePackages;
    if (c.downloadingPackage) s.downloadingPackage = *c.downloadingPackage;
    if (c.clearMessage) s.message.reset();
    if (c.clearError) s.error.reset();
    if (c.clearDownloading) s.downloadingPackage.reset();
    return s;
}
