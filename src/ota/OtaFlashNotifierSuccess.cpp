// The end of a successful flash: state, event and cloud report.
#include "ota/OtaFlashNotifier.h"

void OtaFlashNotifier::onFlashSuccess() {}
QCoro::Task<void> OtaFlashNotifier::reportSuccess() { co_return; }
